// MSX screen files built in the test, and a reader run that records what it emits.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/context.h"
#include "driver/picture_records.h"
#include "driver/program_end.h"
#include "driver/writer.h"
#include "formats/msx/msx_reader.h"
#include "platform/console.h"
#include "platform/files.h"
#include "../../test_support.h"

namespace murv::testing {

// FE, start, end, execution 0, then the data.
inline std::vector<uint8_t> BsaveFile(uint16_t start, uint16_t end, std::vector<uint8_t> data,
                                      uint8_t marker = 0xFE) {
  // marker, start, end, execution address 0
  std::vector<uint8_t> file(7 + data.size(), 0);
  file[0] = marker;
  file[1] = static_cast<uint8_t>(start & 0xFF);
  file[2] = static_cast<uint8_t>(start >> 8);
  file[3] = static_cast<uint8_t>(end & 0xFF);
  file[4] = static_cast<uint8_t>(end >> 8);
  std::copy(data.begin(), data.end(), file.begin() + 7);
  return file;
}

// Width and height words, then the packed pixels.
inline std::vector<uint8_t> CopyFile(uint16_t width, uint16_t height, std::vector<uint8_t> data) {
  std::vector<uint8_t> file(4 + data.size(), 0);
  file[0] = static_cast<uint8_t>(width & 0xFF);
  file[1] = static_cast<uint8_t>(width >> 8);
  file[2] = static_cast<uint8_t>(height & 0xFF);
  file[3] = static_cast<uint8_t>(height >> 8);
  std::copy(data.begin(), data.end(), file.begin() + 4);
  return file;
}

struct EmittedPixel {
  int column;
  int row;
  int colour;
  bool operator==(const EmittedPixel&) const = default;
};

class RecordingWriter final : public Writer {
 public:
  void Open(Context&, const OutputSettings&, const PictureInfo&, const PaletteTable&) override {}
  void Pixel(int column, int row, uint8_t colour) override { pixels.push_back({column, row, colour}); }
  void Finish(const PaletteTable&) override {}
  std::vector<EmittedPixel> pixels;
};

struct MsxRead {
  PictureInfo picture;
  PaletteTable palette;
  std::vector<EmittedPixel> pixels;
  std::string scan_transcript;
  std::string decode_transcript;
  int exit_code = -1;  // set when the program ended
  bool graphics_left = false;
  // The colour at a position, -1 when none was emitted there.
  int At(int column, int row) const {
    for (const EmittedPixel& pixel : pixels) {
      if (pixel.column == column && pixel.row == row) return pixel.colour;
    }
    return -1;
  }
};

// Runs the scan entry, then (unless it ended the program) the decode entry with every
// pixel recorded. `key_after_polls` schedules a key press during the decode pass.
inline MsxRead ReadMsx(std::vector<uint8_t> bytes, MsxMode mode, bool copy_form,
                       std::string keys = {}, int key_after_polls = -1,
                       MemoryFileSystem* extra_files = nullptr,
                       DestinationKind destination = DestinationKind::Pcx) {
  MemoryFileSystem own_files;
  MemoryFileSystem& files = extra_files != nullptr ? *extra_files : own_files;
  files.Put("FOTO.MSX", std::move(bytes));
  ScriptedConsole console(std::move(keys));
  Context context(console, files);
  MsxRead result;
  result.picture.SourceKind = SourceKind::Msx;
  result.picture.MsxMode = mode;
  result.picture.MsxCopyForm = copy_form;
  result.picture.BaseName = "FOTO";
  OutputSettings settings;
  try {
    context.input.Open("FOTO.MSX");
    ScanMsx(context, result.picture, result.palette, settings);
    result.scan_transcript = console.Transcript();
    console.ClearTranscript();
    settings.FirstColumn = 1;
    settings.LastColumn = 4096;
    settings.FirstRow = 1;
    settings.LastRow = 4096;
    settings.DestinationKind = destination;
    RecordingWriter recorder;
    context.sink.Attach(settings, &recorder);
    if (key_after_polls >= 0) console.PressKeyAfterPolls(key_after_polls);
    if (destination == DestinationKind::Screen) {
      context.screen.graphics_active = true;
      context.screen.close_graphics = [&result] { result.graphics_left = true; };
    }
    DecodeMsx(context, result.picture, settings, result.palette);
    result.pixels = recorder.pixels;
    result.decode_transcript = console.Transcript();
  } catch (const ProgramEnd& end) {
    result.exit_code = end.exit_code;
    result.scan_transcript = console.Transcript();
  }
  return result;
}

}  // namespace murv::testing
