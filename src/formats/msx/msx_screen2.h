// Screens 2 and 4: MSX1's graphics mode and the MSX2 mode with the same layout. 256 x 192
// pixels in three thirds of 256 characters of 8 x 8, each character line (8 x 1 pixels)
// one byte of the pattern generator (bit 7 the leftmost pixel: 1 the foreground colour,
// 0 the background) and one of the colour table (foreground high nibble, background low).
// A BSAVE file holds the video memory from 0000 to 37FF:
//   0000-17FF  pattern generator, a third (2048 bytes) for each 64 lines
//   1800-1AFF  name table: 0 to 255 in each third, so that every character is its own
//   1B00       sprite attributes (a first Y of 208, D0, ends the sprites of screen 2)
//   1B80-1B9F  screen 4: the palette table, which COLOR=RESTORE loads
//   1E00       screen 4: sprite attributes (Y 216, D8, ends them)
//   2000-37FF  colour table, laid out as the pattern generator
// Colour 0 of screen 2 is see-through: the backdrop shows.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "picture/picture_records.h"
#include "formats/colour/dither.h"
#include "formats/msx/msx_colour.h"

namespace murv {

constexpr int TmsColumns = 256;
constexpr int TmsRows = 192;
constexpr int TmsMemorySize = 0x3800;
constexpr uint16_t TmsPaletteTable = 0x1B80;

// The fifteen colours (and 0) of the TMS9918 family as a table names them: "openmsx" (the
// default: what openMSX shows for an MSX1's TMS99x8A/9929A, from the data book's Y, R-Y, B-Y
// output levels at its 54 % saturation, through its gamma 1.1), "tms9918a" (the same at full
// saturation, openMSX's TMS9918A with RGB output), "toshiba" (the Toshiba T7937A measured
// by Tiago Valença and Carlos Mansur, as openMSX keeps it) and "msx2" (the MSX2 power-on
// palette, what the same file shows on an MSX2).
using TmsColours = std::array<SignedRgb, 16>;
bool TmsPaletteNamed(const std::string& name, TmsColours& colours);
std::string TmsPaletteNames();
const TmsColours& DefaultTmsColours();

// The colour number (0 to 15) of every pixel of a screen 2 or 4 memory image (short images
// are zero beyond their end).
std::vector<uint8_t> DecodeTmsPicture(const std::vector<uint8_t>& memory);

// The memory image for 256 x 192 colours (row after row): every 8 x 1 segment takes the
// two of `count` colours (colour numbers `first` to `first` + count - 1, shown as `shown`
// has them) that show it with the least perceptual error, dithered between the two.
std::vector<uint8_t> EncodeTmsPicture(const std::vector<SignedRgb>& pixels, const SignedRgb* shown,
                                      int first, int count, DitherMethod method, MsxMode mode);

}  // namespace murv
