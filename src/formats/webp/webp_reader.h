// WebP, still or animated, decoded whole by libwebp.
#pragma once

#include "formats/colour/whole_picture.h"
#include "formats/webp/webp_decoding.h"
#include "picture/registry.h"

namespace murv {

// Its registry entries (in its _type.cpp).
extern const SourceTypeEntry WebpSourceType;
extern const Signature WebpSignature;

}  // namespace murv
