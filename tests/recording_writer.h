// A writer that keeps the pixels it gets, for reader tests.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "driver/context.h"
#include "picture/writer.h"

namespace murv::testing {

class RecordingWriter final : public Writer {
 public:
  void Open(Writing&, const OutputSettings&, const PictureInfo&, const PaletteTable&) override {}
  void Pixel(int column, int row, uint8_t colour) override {
    if (row > static_cast<int>(rows.size())) rows.resize(static_cast<size_t>(row));
    rows[static_cast<size_t>(row - 1)].push_back(colour);
    order_ok = order_ok && (column == static_cast<int>(rows[static_cast<size_t>(row - 1)].size()));
  }
  void Finish(const PaletteTable&) override {}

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
