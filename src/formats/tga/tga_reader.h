// TGA (Truevision: colour-mapped, true-colour and grey, plain or run-length coded, of 8,
// 15, 16, 24 and 32 bits), decoded whole by stb_image. The format has no signature: files
// are known by their extension.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/colour/whole_picture.h"
#include "picture/registry.h"

namespace murv {

DecodeStatus DecodeTgaBytes(const uint8_t* bytes, size_t size, WholePicture& picture,
                            std::string& reason);

// Its registry entries (in its _type.cpp).
// Targa has no signature: only the extension tells.
extern const SourceTypeEntry TgaSourceType;

}  // namespace murv
