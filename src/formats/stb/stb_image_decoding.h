// The boundary to stb_image (from Debian's libstb-dev, built here with only its BMP and
// TGA decoders): a file in memory to a whole picture. stb_image reports by return value
// and a failure text; it neither jumps nor exits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/colour/whole_picture.h"

namespace murv {

// The picture as RGBA, its size checked before anything is decoded. `reason` holds
// stb_image's words when the file is broken.
DecodeStatus DecodeStbImageBytes(const uint8_t* bytes, size_t size, WholePicture& picture,
                                 std::string& reason);

}  // namespace murv
