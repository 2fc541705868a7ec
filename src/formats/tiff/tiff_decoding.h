// The boundary to libtiff: a TIFF in memory to a whole picture. libtiff reports by return
// value and through the error handler of its open options, which here writes the first
// message into the session instead of standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/colour/whole_picture.h"

namespace murv {

// Every kind libtiff's RGBA interface reads (bilevel, grey, palette, RGB, CMYK, YCbCr;
// strips or tiles; every compression it was built with), in the orientation the file
// gives, as RGBA composed over black. A file of several pages gives the page asked for and
// counts them.
DecodeStatus DecodeTiffBytes(const uint8_t* bytes, size_t size, WholePicture& picture,
                             std::string& reason);

// The version of libtiff the program runs with, for --version.
std::string TiffLibraryVersion();

}  // namespace murv
