// JPEG, baseline and progressive, decoded whole by libjpeg-turbo.
#pragma once

#include "formats/colour/whole_picture.h"
#include "formats/jpeg/jpeg_decoding.h"

namespace murv {

constexpr int ErrorBrokenJpeg = 21;

inline constexpr auto ScanJpeg = ScanWholeFile<DecodeJpegBytes, ErrorBrokenJpeg>;
inline constexpr auto DecodeJpeg = DecodeWholeFile<DecodeJpegBytes, ErrorBrokenJpeg>;

}  // namespace murv
