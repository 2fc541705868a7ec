// The boundary to libheif: a HEIC or AVIF file in memory to a whole picture. libheif
// reports by returned error records; its context, handle and image live in this file only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/colour/whole_picture.h"

namespace murv {

// The file's primary picture, turned and mirrored as the file says, as RGBA of 8 bits a
// component (deeper pictures are scaled to 8 bits). A file of several top-level pictures
// gives the one asked for instead and counts them.
DecodeStatus DecodeHeifBytes(const uint8_t* bytes, size_t size, WholePicture& picture,
                             std::string& reason);

}  // namespace murv
