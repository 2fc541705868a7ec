// A destination's writer: open, one pixel at a time, finish.
#pragma once

#include <cstdint>

#include "driver/picture_records.h"

namespace murv {

struct Context;

class Writer {
 public:
  virtual ~Writer() = default;
  virtual void Open(Context& context, const OutputSettings& settings, const PictureInfo& picture,
                    const PaletteTable& palette) = 0;
  // Column and row count from 1 at the top left of the region; rows arrive in order.
  virtual void Pixel(int column, int row, uint8_t colour) = 0;
  virtual void Finish(const PaletteTable& palette) = 0;
};

}  // namespace murv
