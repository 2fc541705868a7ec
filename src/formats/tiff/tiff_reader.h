// TIFF, decoded whole by libtiff.
#pragma once

#include "formats/colour/whole_picture.h"
#include "formats/tiff/tiff_decoding.h"

namespace murv {


inline constexpr auto ScanTiff = ScanWholeFile<DecodeTiffBytes, ErrorCode::BrokenTiff>;
inline constexpr auto DecodeTiff = DecodeWholeFile<DecodeTiffBytes, ErrorCode::BrokenTiff>;

}  // namespace murv
