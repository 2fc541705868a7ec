// HEIC (HEVC) and AVIF (AV1) pictures, decoded whole by libheif.
#pragma once

#include "formats/colour/whole_picture.h"
#include "formats/heif/heif_decoding.h"

namespace murv {

constexpr int ErrorBrokenHeif = 31;

inline constexpr auto ScanHeif = ScanWholeFile<DecodeHeifBytes, ErrorBrokenHeif>;
inline constexpr auto DecodeHeif = DecodeWholeFile<DecodeHeifBytes, ErrorBrokenHeif>;

}  // namespace murv
