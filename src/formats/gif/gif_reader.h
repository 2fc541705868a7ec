// GIF: the first picture of the file, decoded whole by giflib.
#pragma once

#include "formats/colour/whole_picture.h"
#include "formats/gif/gif_decoding.h"
#include "picture/registry.h"

namespace murv {

// Its registry entries (in its _type.cpp).
extern const SourceTypeEntry GifSourceType;
extern const Signature GifSignature;

}  // namespace murv
