// TIFF, decoded whole by libtiff.
#pragma once

#include "formats/colour/whole_picture.h"
#include "formats/tiff/tiff_decoding.h"
#include "picture/registry.h"

namespace murv {

// Its registry entries (in its _type.cpp).
extern const SourceTypeEntry TiffSourceType;
extern const Signature TiffSignature;

}  // namespace murv
