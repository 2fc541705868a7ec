#pragma once

#include "picture/picture_records.h"
#include "picture/registry.h"

namespace murv {

struct Reading;

// Analysis pass: checks the header, fills Rows, Columns, the palette and the colours used.
void ScanPcx(Reading& context, PictureInfo& picture, PaletteTable& palette, OutputSettings settings);
// Conversion: every pixel, row by row, to EmitPixel.
void DecodePcx(Reading& context, PictureInfo picture, OutputSettings settings, PaletteTable palette);
// A PCX of 8 bits in three or four planes, decoded whole for the colour stage; nullptr for
// the others, which ScanPcx and DecodePcx read.
WholePicture* ReadWholePcx(Reading& context, DestinationKind destination);

// Its registry entries (in its _type.cpp).
extern const SourceTypeEntry PcxSourceType;
extern const Signature PcxSignature;

}  // namespace murv
