// One pass of the sixel reader over an in-memory file, with the pixels it emits kept.
#pragma once

#include <map>
#include <string>
#include <tuple>

#include "driver/context.h"
#include "platform/program_end.h"
#include "formats/sixel/sixel_reader.h"

namespace murv::testing {

// Keeps every pixel it receives, by (column, row).
class PixelMapWriter final : public Writer {
 public:
  void Open(Writing&, const OutputSettings&, const PictureInfo&, const PaletteTable&) override {}
  void Pixel(int column, int row, uint8_t colour) override {
    pixels[{column, row}] = colour;
    last_row = row;
  }
  void Finish(const PaletteTable&) override {}

  int At(int column, int row) const {
    auto found = pixels.find({column, row});
    return found == pixels.end() ? -1 : found->second;
  }

  std::map<std::pair<int, int>, int> pixels;
  int last_row = 0;
};

struct SixelPass {
  MemoryFileSystem files;
  ScriptedConsole console;
  Context context{console, files};
  PictureInfo picture;
  PaletteTable palette;
  PixelMapWriter writer;
  int exit_code = -1;  // -1 while the program has not ended

  // The analysis pass; false when the program ended.
  bool Scan(const std::string& bytes) {
    files.Put("T.SIX", {bytes.begin(), bytes.end()});
    context.input.Open("T.SIX");
    try {
      ScanSixel(context, picture, palette, OutputSettings{});
      return true;
    } catch (const ProgramEnd& end) {
      exit_code = end.exit_code;
      return false;
    }
  }

  // A conversion of the rows and columns given, after an analysis of the same bytes.
  bool Convert(int last_row = 32767, int last_column = 1024) {
    OutputSettings settings;
    settings.DestinationKind = DestinationKind::Pcx;
    settings.FirstColumn = 1;
    settings.LastColumn = static_cast<int16_t>(last_column);
    settings.FirstRow = 1;
    settings.LastRow = static_cast<int16_t>(last_row);
    context.sink.Attach(settings, &writer);
    context.input.Open("T.SIX");
    console.ClearTranscript();
    try {
      DecodeSixel(context, picture, settings, palette);
      return true;
    } catch (const ProgramEnd& end) {
      exit_code = end.exit_code;
      return false;
    }
  }

  std::string Transcript() const { return console.Transcript(); }
};

// ESC P q, the data and ESC backslash.
inline std::string SixelString(const std::string& data, const std::string& parameters = "") {
  return "\x1bP" + parameters + "q" + data + "\x1b\\";
}

}  // namespace murv::testing
