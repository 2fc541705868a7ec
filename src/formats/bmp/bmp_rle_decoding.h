// Run-length coded BMPs (RLE8: 8-bit pixels, RLE4: 4-bit), decoded whole by SDL2's BMP
// decoder, as colour numbers in the file's palette.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/colour/whole_picture.h"

namespace murv {

// A Windows-form BMP ("BM", an info header of 40 bytes or more) of compression 1 (RLE8)
// or 2 (RLE4). Refused before decoding: a bit depth that does not go with the compression,
// a picture stored from the top down (run-length pictures go from the bottom up), a size
// beyond the limits, and a size the run-length data cannot come near (a few bytes that
// claim millions of pixels). A stream that ends before the picture does is broken.
DecodeStatus DecodeRleBmpBytes(const uint8_t* bytes, size_t size, WholePicture& picture,
                               std::string& reason);

}  // namespace murv
