// A reader's two entries run on a file in memory, with every emitted pixel recorded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver/context.h"
#include "driver/dispatch.h"
#include "picture/picture_records.h"
#include "platform/program_end.h"
#include "picture/writer.h"
#include "platform/console.h"
#include "platform/files.h"

namespace murv::testing {

struct EmittedPixel {
  int column;
  int row;
  int colour;
  bool operator==(const EmittedPixel&) const = default;
};

class PixelListWriter final : public Writer {
 public:
  void Open(Writing&, const OutputSettings&, const PictureInfo&, const PaletteTable&) override {}
  void Pixel(int column, int row, uint8_t colour) override { pixels.push_back({column, row, colour}); }
  void Finish(const PaletteTable&) override {}
  std::vector<EmittedPixel> pixels;
};

struct ReaderRunOptions {
  std::string keys;
  int key_after_polls = -1;  // a key press during the decode pass
  MemoryFileSystem* files = nullptr;  // further files (a palette file); one of its own if none
  DestinationKind destination = DestinationKind::Pcx;
  // When set, the file holds these bytes instead from the decode pass on.
  std::optional<std::vector<uint8_t>> changed_bytes;
};

struct ReaderRun {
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
  // The colours of each emitted row, in the order they came.
  std::vector<std::vector<uint8_t>> Rows() const {
    std::vector<std::vector<uint8_t>> rows;
    for (const EmittedPixel& pixel : pixels) {
      if (static_cast<int>(rows.size()) < pixel.row) rows.resize(pixel.row);
      rows[pixel.row - 1].push_back(static_cast<uint8_t>(pixel.colour));
    }
    return rows;
  }
};

using ScanEntry = void (*)(Reading&, PictureInfo&, PaletteTable&, OutputSettings);
using DecodeEntry = void (*)(Reading&, PictureInfo, OutputSettings, PaletteTable);

// Runs the scan entry, then (unless it ended the program) the decode entry with a region
// that takes every pixel. With the screen as destination, graphics mode counts as on.
inline ReaderRun RunReader(const ReaderEntries& reader, const std::string& name,
                           std::vector<uint8_t> bytes, PictureInfo picture,
                           ReaderRunOptions options = {}) {
  MemoryFileSystem own_files;
  MemoryFileSystem& files = options.files != nullptr ? *options.files : own_files;
  files.Put(name, std::move(bytes));
  ScriptedConsole console(options.keys);
  Context context(console, files);
  ReaderRun result;
  result.picture = picture;
  OutputSettings settings;
  bool scanned = false;
  try {
    context.input.Open(name);
    ScanSource(context, reader, result.picture, result.palette, settings);
    scanned = true;
    result.scan_transcript = console.Transcript();
    console.ClearTranscript();
    settings.FirstColumn = 1;
    settings.LastColumn = 4096;
    settings.FirstRow = 1;
    settings.LastRow = 4096;
    settings.DestinationKind = options.destination;
    if (options.changed_bytes) {
      files.Put(name, *options.changed_bytes);
      context.input.Open(name);
    }
    PixelListWriter recorder;
    context.sink.Attach(settings, &recorder);
    if (options.key_after_polls >= 0) console.PressKeyAfterPolls(options.key_after_polls);
    if (options.destination == DestinationKind::Screen) {
      context.screen.graphics_active = true;
      context.screen.close_graphics = [&result] { result.graphics_left = true; };
    }
    DecodeSource(context, reader, result.picture, settings, result.palette);
    result.pixels = recorder.pixels;
    result.decode_transcript = console.Transcript();
  } catch (const ProgramEnd& end) {
    result.exit_code = end.exit_code;
    (scanned ? result.decode_transcript : result.scan_transcript) = console.Transcript();
  }
  return result;
}

inline ReaderRun RunReader(ScanEntry scan, DecodeEntry decode, const std::string& name,
                           std::vector<uint8_t> bytes, PictureInfo picture,
                           ReaderRunOptions options = {}) {
  return RunReader(ReaderEntries{scan, decode}, name, std::move(bytes), picture, std::move(options));
}

}  // namespace murv::testing
