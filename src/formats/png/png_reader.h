// PNG, every colour type and depth, interlaced or not, decoded whole by libpng.
#pragma once

#include "formats/colour/whole_picture.h"
#include "formats/png/png_decoding.h"

namespace murv {

constexpr int ErrorBrokenPng = 20;

inline constexpr auto ScanPng = ScanWholeFile<DecodePngBytes, ErrorBrokenPng>;
inline constexpr auto DecodePng = DecodeWholeFile<DecodePngBytes, ErrorBrokenPng>;

}  // namespace murv
