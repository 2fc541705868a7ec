// GIF: the first picture of the file, decoded whole by giflib.
#pragma once

#include "formats/colour/whole_picture.h"
#include "formats/gif/gif_decoding.h"

namespace murv {


inline constexpr auto ScanGif = ScanWholeFile<DecodeGifBytes, ErrorCode::BrokenGif>;
inline constexpr auto DecodeGif = DecodeWholeFile<DecodeGifBytes, ErrorCode::BrokenGif>;

}  // namespace murv
