#include "formats/msx/msx_colour_map.h"

#include <memory>

#include "console/answers.h"
#include "console/printable.h"
#include "driver/context.h"
#include "platform/program_end.h"
#include "formats/msx/msx_colour.h"

namespace murv {

std::string SideFileNameInBatch(const Context& context, const std::string& extension) {
  // Beside the picture: the loader names it without a directory.
  const SplitName parts = SplitFileName(context.output.NameBeside(extension));
  return parts.name + parts.extension;
}

namespace {

constexpr int StartingDigitizeLevel = 80;
constexpr size_t MaximumNameLength = 79;  // the longest file name an answer may give

// The proposed name of a screen's palette file: .pl5, .pl6 or .pl7 after the base name of
// the source in the dialog, after that of the picture file written in a batch run.
std::string ProposedPaletteName(const Context& context, MsxMode mode, const PictureInfo& picture) {
  const char* extension = mode == MsxMode::Screen5   ? ".pl5"
                          : mode == MsxMode::Screen6 ? ".pl6"
                                                     : ".pl7";
  if (context.batch != nullptr) return SideFileNameInBatch(context, extension);
  return picture.BaseName + extension;
}

// Asks for the palette file's name and writes it; false when the user declines (Escape).
bool AskAndWritePaletteFile(Context& context, MsxMode mode, const PictureInfo& picture,
                            const PaletteFileBytes& bytes, std::string& written_name,
                            PaletteFileQuestion question) {
  const std::string proposed = ProposedPaletteName(context, mode, picture);
  Console& console = context.console;
  const std::string_view contents(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (context.batch != nullptr || question == PaletteFileQuestion::NotAsked) {
    const std::string name =
        context.batch != nullptr ? context.batch->palette_file_out.value_or(proposed) : proposed;
    if (name.empty()) return false;
    // Nobody to ask again: a palette file that may not or cannot be written ends the source.
    const OutputStream::SideFile result = context.output.WriteSideFile(name, contents);
    if (result == OutputStream::SideFile::Refused) console.WriteError(context.output.CreationFailureLine(context.output.SideFileName(name)));
    if (result != OutputStream::SideFile::Written) throw ProgramEnd{1};
    written_name = name;
    return true;
  }
  for (;;) {
    console.Write("Naam palette file (ESCAPE voor geen) [" + Printable(proposed) + "]? ");
    std::string name = ReadAnswer(console, OnEndOfInput::ActAsEscape, MaximumNameLength);
    console.Write("\n");
    if (name == EscapeAnswer) return false;
    if (name.empty()) name = proposed;
    // The file goes beside the picture; the loader names it as answered.
    if (context.output.WriteSideFile(name, contents) == OutputStream::SideFile::Written) {
      written_name = name;
      return true;
    }
  }
}

void MapSixteenRegisters(Context& context, const OutputSettings& settings,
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

int AskDigitizeLevel(Console& console) {
  int level = StartingDigitizeLevel;
  for (;;) {
    console.Write("Digitize level (0 - 255) [" + std::to_string(level) + "]? ");
    const int answer = AskNumber(console, static_cast<int16_t>(level));
    if (DigitizeLevelValid(answer)) return answer;
  }
}

}  // namespace

bool OfferPaletteFile(Context& context, MsxMode mode, const PictureInfo& picture,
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

MsxColourMap BuildMsxColourMap(Context& context, const OutputSettings& settings,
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
        level = context.batch != nullptr ? context.batch->digitize_level : AskDigitizeLevel(context.console);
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
