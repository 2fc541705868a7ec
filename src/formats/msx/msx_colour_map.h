// How the MSX writer turns source colour numbers into the pixel values of a screen.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "driver/picture_records.h"
#include "formats/msx/msx_colour.h"

namespace murv {

struct Context;

struct MsxColourMap {
  // Pixel value for each source colour number (after inversion).
  std::array<uint8_t, 256> value{};
  bool palette_file_written = false;
  std::string palette_file_name;
  // STP: the sum of red, green and blue at or below three times this is black.
  int digitize_level = 80;
};

// Builds the map for the destination's screen. For screens 5 and 7 with at most 16 colours
// in use it asks for a palette file and writes it; STP may ask for the digitize level.
MsxColourMap BuildMsxColourMap(Context& context, const OutputSettings& settings,
                               const PictureInfo& picture, const PaletteTable& palette);

// Asks the palette file question and writes the file holding these registers; true, with
// the name in the map, when one was written.
bool OfferPaletteFile(Context& context, MsxMode mode, const PictureInfo& picture,
                      const std::array<RegisterLevels, PaletteRegisters>& registers,
                      MsxColourMap& map);

// The STP digitize level: colours at most this bright (the mean of red, green and blue)
// become black.
bool DigitizeLevelValid(int level);

// Screen 8 level of a red or green component, and of a blue one.
int Screen8Level(int component);
int Screen8BlueLevel(int component);

}  // namespace murv
