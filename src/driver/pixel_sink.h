// EmitPixel: every decoded pixel passes here on its way to the active writer.
#pragma once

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

 private:
  OutputSettings settings_;
  Writer* writer_ = nullptr;
};

}  // namespace murv
