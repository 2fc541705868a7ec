#pragma once

#include "picture/picture_records.h"

namespace murv {

struct Context;

// Analysis pass: the header, the size, the screen's palette and the colours used.
void ScanMsx(Context& context, PictureInfo& picture, PaletteTable& palette, OutputSettings settings);
// Conversion: every pixel to EmitPixel.
void DecodeMsx(Context& context, PictureInfo picture, OutputSettings settings, PaletteTable palette);

}  // namespace murv
