// How the MSX writer turns source colour numbers into the pixel values of a screen.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "picture/picture_records.h"
#include "formats/msx/msx_colour.h"

namespace murv {

struct Writing;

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
MsxColourMap BuildMsxColourMap(Writing& context, const OutputSettings& settings,
                               const PictureInfo& picture, const PaletteTable& palette);

// Asks the palette file question and writes the file holding these registers; true, with
// the name in the map, when one was written. NotAsked: the dialog writes it under the
// proposed name without a question (the palette chosen for a true-colour source, which
// the picture needs); a batch run takes the command line's answer either way.
enum class PaletteFileQuestion : uint8_t { Asked, NotAsked };
bool OfferPaletteFile(Writing& context, MsxMode mode, const PictureInfo& picture,
                      const std::array<RegisterLevels, PaletteRegisters>& registers,
                      MsxColourMap& map, PaletteFileQuestion question = PaletteFileQuestion::Asked);

// The STP digitize level: colours at most this bright (the mean of red, green and blue)
// become black.
bool DigitizeLevelValid(int level);
// The level the question proposes first.
constexpr int StartingDigitizeLevel = 80;

// Screen 8 level of a red or green component, and of a blue one.
int Screen8Level(int component);
int Screen8BlueLevel(int component);

// The rules a colour goes to a pixel value by, the same whether it comes from the palette
// or from the dithering.
// Screen 6 without a palette of its own: green, then red, picks one of colours 1 to 3;
// colour 0 is left to the border.
inline uint8_t Screen6Value(int red, int green) {
  return green <= 182 ? 1 : red <= 73 ? 2 : 3;
}
// A stamp pixel: 1 (black) when the colour is at most `level` bright.
inline uint8_t StampValue(int red, int green, int blue, int level) {
  return red + green + blue <= 3 * level ? 1 : 0;
}
// GGGRRRBB, each component at the nearest level the screen has.
inline uint8_t Screen8Value(int red, int green, int blue) {
  return static_cast<uint8_t>(Screen8Level(green) * 32 + Screen8Level(red) * 4 +
                              Screen8BlueLevel(blue));
}

}  // namespace murv
