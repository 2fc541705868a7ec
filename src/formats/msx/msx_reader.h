#pragma once

#include "picture/picture_records.h"

namespace murv {

struct Reading;

// Analysis pass: the header, the size, the screen's palette and the colours used.
void ScanMsx(Reading& context, PictureInfo& picture, PaletteTable& palette, OutputSettings settings);
// Conversion: every pixel to EmitPixel.
void DecodeMsx(Reading& context, PictureInfo picture, OutputSettings settings, PaletteTable palette);

}  // namespace murv
