#pragma once

#include "picture/picture_records.h"
#include "picture/registry.h"

namespace murv {

struct Reading;

// Analysis pass: the introducer, parameters and raster attributes, the colour
// definitions and selections, and the picture size.
void ScanSixel(Reading& context, PictureInfo& picture, PaletteTable& palette,
               OutputSettings settings);
// Conversion: every pixel, band by band, to EmitPixel.
void DecodeSixel(Reading& context, PictureInfo picture, OutputSettings settings,
                 PaletteTable palette);

// The colour of an HLS definition (hue in degrees with blue at 0, lightness and saturation
// in percent) and of an RGB one (percentages), as bytes.
struct SixelColour {
  uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const SixelColour&) const = default;
};
SixelColour SixelColourFromHls(int hue, int lightness, int saturation);
SixelColour SixelColourFromRgb(int red, int green, int blue);

// What a colour register shows before the file defines it: registers 0 to 15 hold the
// VT340's colour map, the others the 6 x 6 x 6 cube and grey ramp of 256-colour terminals.
SixelColour SixelRegisterColour(int colour);

// The shape of the picture's pixels, width over height, as a terminal shows them: the raster
// attributes' Pad / Pan when they give both, otherwise what the introducer's first parameter
// selects (DEC's table: 0 or 1 and 5 or 6 are 2 : 1, 2 is 5 : 1, 3 and 4 are 3 : 1, 7 to 9
// are 1 : 1; without it 2 : 1, as a VT340 showed files of its time).
double SixelPixelAspect(const PictureInfo& picture);

// Its registry entries (in its _type.cpp).
extern const SourceTypeEntry SixelSourceType;
extern const Signature SixelSignature;

}  // namespace murv
