// The boundary to libpng for reading: a PNG in memory to a whole picture. libpng reports
// errors by longjmp; that jump stays inside plain C-style functions that hold no C++
// objects, and what comes out is a status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "formats/colour/whole_picture.h"

namespace murv {

// Palette pictures keep their colour numbers, with transparent palette colours composed
// over black; grey pictures of up to 8 bits (16 without a transparent grey) become colour
// numbers by their grey level; every other picture becomes RGBA of 8 bits a component.
// `reason` holds libpng's words when the file is broken.
DecodeStatus DecodePngBytes(const uint8_t* bytes, size_t size, WholePicture& picture, std::string& reason);

// The rows of a large opaque PNG that is not interlaced, decoded from the stream again for
// each pass; nullptr for every other file (see WholePictureStreamer).
std::unique_ptr<WholePictureRows> StreamPng(InputStream& input, WholePicture& picture);

// The versions of libpng and zlib the program runs with, for --version.
std::string PngLibraryVersion();

}  // namespace murv
