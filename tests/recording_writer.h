// A writer that keeps the pixels it gets, for reader tests.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "driver/context.h"
#include "picture/writer.h"

namespace murv::testing {

// Opens and finishes without a word and takes every pixel without keeping it: the base of
// the writers tests and fuzzers put behind a reader.
class IgnoringWriter : public Writer {
 public:
  void Open(Writing&, const OutputSettings&, const PictureInfo&, const PaletteTable&) override {}
  void Pixel(int, int, uint8_t) override {}
  void Finish(const PaletteTable&) override {}
};

// Takes every pixel, true colour too, and keeps none.
class DiscardingWriter final : public IgnoringWriter {
 public:
  void Pixels(int, int, const uint8_t*, int) override {}
  bool TakesTrueColour() const override { return true; }
  void TrueColourPixels(int, int, const uint8_t*, int) override {}
};

class RecordingWriter final : public IgnoringWriter {
 public:
  void Pixel(int column, int row, uint8_t colour) override {
    if (row > static_cast<int>(rows.size())) rows.resize(static_cast<size_t>(row));
    rows[static_cast<size_t>(row - 1)].push_back(colour);
    order_ok = order_ok && (column == static_cast<int>(rows[static_cast<size_t>(row - 1)].size()));
  }

  std::vector<std::vector<uint8_t>> rows;
  bool order_ok = true;  // columns arrived 1, 2, 3, ... in every row
};

// Settings for a conversion of the whole picture to `destination`.
inline OutputSettings WholePicture(const PictureInfo& picture,
                                   DestinationKind destination = DestinationKind::Pcx) {
  OutputSettings settings;
  settings.FirstColumn = 1;
  settings.LastColumn = picture.Columns;
  settings.FirstRow = 1;
  settings.LastRow = picture.Rows;
  settings.DestinationKind = destination;
  return settings;
}

}  // namespace murv::testing
