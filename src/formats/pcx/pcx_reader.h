#pragma once

#include "picture/picture_records.h"
#include "picture/registry.h"

namespace murv {

struct Reading;

// Analysis pass: checks the header, fills Rows, Columns, the palette and the colours used.
void ScanPcx(Reading& context, PictureInfo& picture, PaletteTable& palette, OutputSettings settings);
// Conversion: every pixel, row by row, to EmitPixel.
void DecodePcx(Reading& context, PictureInfo picture, OutputSettings settings, PaletteTable palette);

// Its registry entries (in its _type.cpp).
extern const SourceTypeEntry PcxSourceType;
extern const Signature PcxSignature;

}  // namespace murv
