// JPEG, baseline and progressive, decoded whole by libjpeg-turbo.
#pragma once

#include "formats/colour/whole_picture.h"
#include "formats/jpeg/jpeg_decoding.h"
#include "picture/registry.h"

namespace murv {

// Its registry entries (in its _type.cpp).
extern const SourceTypeEntry JpegSourceType;
extern const Signature JpegSignature;

}  // namespace murv
