#pragma once

#include "driver/picture_records.h"

namespace murv {

struct Context;

// Analysis pass: the size, the palette and the colours used.
void ScanJpeg(Context& context, PictureInfo& picture, PaletteTable& palette, OutputSettings settings);
// Conversion: every pixel, row by row, to the pixel sink.
void DecodeJpeg(Context& context, PictureInfo picture, OutputSettings settings, PaletteTable palette);

}  // namespace murv
