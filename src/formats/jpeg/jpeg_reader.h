// JPEG, baseline and progressive, decoded whole by libjpeg-turbo.
#pragma once

#include "formats/colour/whole_picture.h"
#include "formats/jpeg/jpeg_decoding.h"

namespace murv {


inline constexpr auto ScanJpeg = ScanWholeFile<DecodeJpegBytes, ErrorCode::BrokenJpeg>;
inline constexpr auto DecodeJpeg = DecodeWholeFile<DecodeJpegBytes, ErrorCode::BrokenJpeg>;

}  // namespace murv
