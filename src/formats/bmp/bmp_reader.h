// BMP (Windows and OS/2 bitmaps of 1, 4, 8, 16, 24 and 32 bits, uncompressed or with bit
// fields), decoded whole by stb_image; run-length coded ones (RLE8, RLE4) by SDL2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/colour/whole_picture.h"
#include "picture/registry.h"

namespace murv {

// A file that begins with "BM", as RGBA (run-length coded: colour numbers and the palette).
DecodeStatus DecodeBmpBytes(const uint8_t* bytes, size_t size, WholePicture& picture,
                            std::string& reason);

// Its registry entries (in its _type.cpp).
extern const SourceTypeEntry BmpSourceType;
extern const Signature BmpSignature;

}  // namespace murv
