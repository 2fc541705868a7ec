// PNG, every colour type and depth, interlaced or not, decoded whole by libpng.
#pragma once

#include "formats/colour/whole_picture.h"
#include "formats/png/png_decoding.h"
#include "picture/registry.h"

namespace murv {

// Its registry entries (in its _type.cpp).
extern const SourceTypeEntry PngSourceType;
extern const Signature PngSignature;

}  // namespace murv
