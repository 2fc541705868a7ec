// WebP, still or animated, decoded whole by libwebp.
#pragma once

#include "formats/colour/whole_picture.h"
#include "formats/webp/webp_decoding.h"
#include "picture/registry.h"

namespace murv {

constexpr int ErrorBrokenWebp = 30;

inline constexpr auto ScanWebp = ScanWholeFile<DecodeWebpBytes, ErrorBrokenWebp>;
inline constexpr auto DecodeWebp = DecodeWholeFile<DecodeWebpBytes, ErrorBrokenWebp>;

// Its registry entries (in its _type.cpp).
extern const SourceTypeEntry WebpSourceType;
extern const Signature WebpSignature;

}  // namespace murv
