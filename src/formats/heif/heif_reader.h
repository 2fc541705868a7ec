// HEIC (HEVC) and AVIF (AV1) pictures, decoded whole by libheif.
#pragma once

#include "formats/colour/whole_picture.h"
#include "formats/heif/heif_decoding.h"

namespace murv {


inline constexpr auto ScanHeif = ScanWholeFile<DecodeHeifBytes, ErrorCode::BrokenHeif>;
inline constexpr auto DecodeHeif = DecodeWholeFile<DecodeHeifBytes, ErrorCode::BrokenHeif>;

}  // namespace murv
