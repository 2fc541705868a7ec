// GIF: the first picture of the file, decoded whole by giflib.
#pragma once

#include "formats/colour/whole_picture.h"
#include "formats/gif/gif_decoding.h"

namespace murv {

constexpr int ErrorBrokenGif = 22;

inline constexpr auto ScanGif = ScanWholeFile<DecodeGifBytes, ErrorBrokenGif>;
inline constexpr auto DecodeGif = DecodeWholeFile<DecodeGifBytes, ErrorBrokenGif>;

}  // namespace murv
