// EmitPixel: every decoded pixel passes here on its way to the active writer.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "driver/picture_records.h"
#include "driver/writer.h"

namespace murv {

class PixelSink {
 public:
  void Attach(const OutputSettings& settings, Writer* writer) {
    settings_ = settings;
    writer_ = writer;
  }
  void Detach() { writer_ = nullptr; }

  // Source coordinates from 1. Clips to the region, inverts if asked, re-bases to the
  // region's top left corner and hands the pixel to the writer.
  void EmitPixel(int column, int row, int colour) {
    if (column < settings_.FirstColumn || column > settings_.LastColumn ||
        row < settings_.FirstRow || row > settings_.LastRow) {
      return;
    }
    if (settings_.Inverse) colour ^= 1;
    if (settings_.DestinationKind == DestinationKind::Analysis || writer_ == nullptr) return;
    writer_->Pixel(column - settings_.FirstColumn + 1, row - settings_.FirstRow + 1,
                   static_cast<uint8_t>(colour));
  }

  // The same for `count` pixels of one row, columns `column` onwards: what a reader with a
  // row buffer calls instead of EmitPixel for each of them.
  void EmitPixels(int column, int row, const uint8_t* colours, int count) {
    if (row < settings_.FirstRow || row > settings_.LastRow || writer_ == nullptr ||
        settings_.DestinationKind == DestinationKind::Analysis) {
      return;
    }
    const int first = std::max<int>(column, settings_.FirstColumn);
    const int last = std::min<int>(column + count - 1, settings_.LastColumn);
    if (first > last) return;
    const uint8_t* start = colours + (first - column);
    const int length = last - first + 1;
    if (settings_.Inverse) {
      for (int index = 0; index < length; ++index) inverted_[index] = start[index] ^ 1;
      start = inverted_.data();
    }
    writer_->Pixels(first - settings_.FirstColumn + 1, row - settings_.FirstRow + 1, start, length);
  }

 private:
  // Rows are at most 1024 pixels wide.
  std::array<uint8_t, 1024> inverted_{};
  OutputSettings settings_;
  Writer* writer_ = nullptr;
};

}  // namespace murv
