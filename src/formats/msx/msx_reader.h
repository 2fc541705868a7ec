#pragma once

#include "picture/picture_records.h"
#include "picture/registry.h"

namespace murv {

struct Reading;

// Analysis pass: the header, the size, the screen's palette and the colours used.
void ScanMsx(Reading& context, PictureInfo& picture, PaletteTable& palette, OutputSettings settings);
// Conversion: every pixel to EmitPixel.
void DecodeMsx(Reading& context, PictureInfo picture, OutputSettings settings, PaletteTable palette);

// Its registry entries (in its _type.cpp).
// The stamp and the screens in BSAVE and COPY form, in the order the help lists them.
std::span<const SourceTypeEntry> MsxSourceTypes();
extern const Signature BsaveSignature;
extern const Signature CompressedScreenSignature;

}  // namespace murv
