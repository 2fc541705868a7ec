#include "formats/msx/msx_colour_map.h"

#include <memory>

#include "formats/msx/msx_colour.h"
#include "formats/stage.h"

namespace murv {

namespace {

// The proposed name of a screen's palette file: .pl5, .pl6 or .pl7 after the base name of
// the source in the dialog, after that of the picture file written in a batch run.
std::string ProposedPaletteName(Writing& context, MsxMode mode, const PictureInfo& picture) {
  const char* extension = mode == MsxMode::Screen5   ? ".pl5"
                          : mode == MsxMode::Screen6 ? ".pl6"
                                                     : ".pl7";
  return context.Ask().SideFileName(picture.BaseName + extension, extension);
}

// Asks for the palette file's name and writes it; false when the user declines (Escape).
bool AskAndWritePaletteFile(Writing& context, MsxMode mode, const PictureInfo& picture,
                            const PaletteFileBytes& bytes, std::string& written_name,
                            PaletteFileQuestion question) {
  const std::string proposed = ProposedPaletteName(context, mode, picture);
  const std::string_view contents(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return context.Ask().WritePaletteFile(proposed, contents, question == PaletteFileQuestion::Asked,
                                        written_name);
}

void MapSixteenRegisters(Writing& context, const OutputSettings& settings,
                         const PictureInfo& picture, const PaletteTable& palette,
                         MsxColourMap& map) {
  if (picture.UsedColours <= PaletteRegisters) {
    // Used colours get registers in the order of their numbers.
    std::array<RegisterLevels, PaletteRegisters> registers{};
    std::array<uint8_t, 256> numbered{};
    int next = 0;
    for (int colour = 0; colour < 256 && next < PaletteRegisters; ++colour) {
      if (!palette[colour].Used) continue;
      registers[next] = {LevelForComponent(palette[colour].Red),
                         LevelForComponent(palette[colour].Green),
                         LevelForComponent(palette[colour].Blue)};
      numbered[colour] = static_cast<uint8_t>(next++);
    }
    if (OfferPaletteFile(context, settings.MsxMode, picture, registers, map)) {
      map.value = numbered;
      return;
    }
  }
  // The picture relies on the machine's own default palette.
  for (int colour = 0; colour < 256; ++colour) {
    const PaletteEntry& entry = palette[colour];
    map.value[colour] = NearestDefaultColour(LevelForComponent(entry.Red),
                                             LevelForComponent(entry.Green),
                                             LevelForComponent(entry.Blue));
  }
}

}  // namespace

bool OfferPaletteFile(Writing& context, MsxMode mode, const PictureInfo& picture,
                      const std::array<RegisterLevels, PaletteRegisters>& registers,
                      MsxColourMap& map, PaletteFileQuestion question) {
  map.palette_file_written = AskAndWritePaletteFile(
      context, mode, picture, MakePaletteFile(mode, registers), map.palette_file_name, question);
  return map.palette_file_written;
}

bool DigitizeLevelValid(int level) { return level >= 0 && level <= 255; }

int Screen8Level(int component) {
  static constexpr int Thresholds[] = {18, 55, 91, 128, 164, 200, 237};
  int level = 0;
  for (int threshold : Thresholds) {
    if (component >= threshold) ++level;
  }
  return level;
}

int Screen8BlueLevel(int component) {
  return component < 43 ? 0 : component < 128 ? 1 : component < 213 ? 2 : 3;
}

MsxColourMap BuildMsxColourMap(Writing& context, const OutputSettings& settings,
                               const PictureInfo& picture, const PaletteTable& palette) {
  MsxColourMap map;
  switch (settings.MsxMode) {
    case MsxMode::Screen5:
    case MsxMode::Screen7:
      MapSixteenRegisters(context, settings, picture, palette, map);
      break;
    case MsxMode::Screen6:
      // Colour 0 is left alone: it is the border's.
      for (int colour = 0; colour < 256; ++colour) {
        const PaletteEntry& entry = palette[colour];
        map.value[colour] = Screen6Value(entry.Red, entry.Green);
      }
      break;
    case MsxMode::Screen8:
      for (int colour = 0; colour < 256; ++colour) {
        const PaletteEntry& entry = palette[colour];
        map.value[colour] = Screen8Value(entry.Red, entry.Green, entry.Blue);
      }
      break;
    case MsxMode::Screen2:
    case MsxMode::Screen4:
    case MsxMode::Screen12:
      // Colours are encoded per group of four pixels, or per segment of eight, from the
      // palette itself.
      for (int colour = 0; colour < 256; ++colour) map.value[colour] = static_cast<uint8_t>(colour);
      break;
    case MsxMode::Stp: {
      int level = StartingDigitizeLevel;
      if (!picture.Monochrome) {
        level = context.Ask().DigitizeLevel();
      }
      map.digitize_level = level;
      for (int colour = 0; colour < 256; ++colour) {
        const PaletteEntry& entry = palette[colour];
        map.value[colour] = StampValue(entry.Red, entry.Green, entry.Blue, level);
      }
      break;
    }
  }
  return map;
}

}  // namespace murv
