// The boundary to libjpeg-turbo: a JPEG in memory to a whole picture. libjpeg ends a
// failed decoding by calling error_exit, which here jumps back into the plain C-style
// function that made the call instead of ending the process; no C++ object lies between.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "formats/colour/whole_picture.h"

namespace murv {

// Baseline and progressive. Grey pictures become colour numbers by their grey level; colour
// ones (YCbCr, RGB, CMYK, YCCK) become RGBA. A file that ends before its picture does is
// broken, not shown with a grey bottom. `reason` holds libjpeg's words.
DecodeStatus DecodeJpegBytes(const uint8_t* bytes, size_t size, WholePicture& picture,
                           std::string& reason);

// The rows of a large baseline JPEG in colour (no profile, no turn), decoded again for each
// pass; nullptr for every other file (see WholePictureStreamer).
std::unique_ptr<WholePictureRows> StreamJpeg(InputStream& input, WholePicture& picture);

// The version of libjpeg-turbo the program was built with, for --version.
std::string JpegLibraryVersion();

}  // namespace murv
