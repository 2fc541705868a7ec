#pragma once

#include "picture/picture_records.h"
#include "picture/registry.h"

namespace murv {

struct Reading;

// Analysis pass: the identification text; size and colours are fixed for every page.
void ScanDynamicPublisher(Reading& context, PictureInfo& picture, PaletteTable& palette,
                          OutputSettings settings);
// Conversion: the 704 rows of 512 pixels to EmitPixel.
void DecodeDynamicPublisher(Reading& context, PictureInfo picture, OutputSettings settings,
                            PaletteTable palette);

// Its registry entries (in its _type.cpp).
extern const SourceTypeEntry DynamicPublisherSourceType;
extern const Signature DynamicPublisherSignature;

}  // namespace murv
