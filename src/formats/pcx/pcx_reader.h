#pragma once

#include "picture/picture_records.h"

namespace murv {

struct Context;

// Analysis pass: checks the header, fills Rows, Columns, the palette and the colours used.
void ScanPcx(Context& context, PictureInfo& picture, PaletteTable& palette, OutputSettings settings);
// Conversion: every pixel, row by row, to EmitPixel.
void DecodePcx(Context& context, PictureInfo picture, OutputSettings settings, PaletteTable palette);

}  // namespace murv
