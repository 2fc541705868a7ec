// The boundary to libwebp: a WebP in memory to a whole picture. libwebp reports by return
// value; its decoders live between their creation and deletion in this file only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/colour/whole_picture.h"

namespace murv {

// Lossy and lossless, with or without alpha, as RGBA. An animation gives the frame asked
// for as its canvas shows it then (the frames before it drawn and disposed of in turn,
// the canvas transparent around them), and counts its frames.
DecodeStatus DecodeWebpBytes(const uint8_t* bytes, size_t size, WholePicture& picture,
                             std::string& reason);

// The version of libwebp the program runs with, for --version.
std::string WebpLibraryVersion();

}  // namespace murv
