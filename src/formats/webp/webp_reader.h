// WebP, still or animated, decoded whole by libwebp.
#pragma once

#include "formats/colour/whole_picture.h"
#include "formats/webp/webp_decoding.h"

namespace murv {

constexpr int ErrorBrokenWebp = 30;

inline constexpr auto ScanWebp = ScanWholeFile<DecodeWebpBytes, ErrorBrokenWebp>;
inline constexpr auto DecodeWebp = DecodeWholeFile<DecodeWebpBytes, ErrorBrokenWebp>;

}  // namespace murv
