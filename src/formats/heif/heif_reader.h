// HEIC (HEVC) and AVIF (AV1) pictures, decoded whole by libheif.
#pragma once

#include "formats/colour/whole_picture.h"
#include "formats/heif/heif_decoding.h"
#include "picture/registry.h"

namespace murv {

// Its registry entries (in its _type.cpp).
extern const SourceTypeEntry HeicSourceType;
extern const SourceTypeEntry AvifSourceType;
extern const Signature HeicSignature;
extern const Signature AvifSignature;

}  // namespace murv
