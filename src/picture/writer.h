// A destination's writer: open, one pixel at a time, finish.
#pragma once

#include <algorithm>
#include <cstdint>

#include "picture/picture_records.h"

namespace murv {

// What a writer is given to write with: the output file and the questions of the run
// (formats/stage.h).
struct Writing;

// The rows of the region that lie inside the picture: a conversion hands every one of
// them to the writer unless a key stops it.
inline int RowsInsidePicture(const OutputSettings& settings, const PictureInfo& picture) {
  const int height = settings.LastRow - settings.FirstRow + 1;
  if (settings.FirstColumn > picture.Columns) return 0;  // no pixel of the region is there
  const int inside = std::min<int>(settings.LastRow, picture.Rows) - settings.FirstRow + 1;
  return std::clamp(inside, 0, std::max(height, 0));
}

// The rows a file keeps when a key stopped its conversion after `rows_received` of the
// rows inside the picture: those that came, a row at least, and its header is written
// anew to say so. 0 when the conversion was not stopped.
inline int RowsAfterEarlyStop(int rows_received, int rows_inside_picture) {
  if (rows_received >= rows_inside_picture) return 0;
  return std::max(rows_received, 1);
}

class Writer {
 public:
  virtual ~Writer() = default;
  virtual void Open(Writing& context, const OutputSettings& settings, const PictureInfo& picture,
                    const PaletteTable& palette) = 0;
  // Column and row count from 1 at the top left of the region; rows arrive in order.
  virtual void Pixel(int column, int row, uint8_t colour) = 0;
  // A run of pixels of one row from `column` on, as Pixel would get them one by one.
  // Writers that can take a row at once faster override it.
  virtual void Pixels(int column, int row, const uint8_t* colours, int count) {
    for (int index = 0; index < count; ++index) Pixel(column + index, row, colours[index]);
  }
  // Whether this writer takes each pixel's own colour from a source with more colours than
  // the palette holds. Those that do get TrueColourPixels instead of Pixels from such a
  // source; all others only ever see colour numbers.
  virtual bool TakesTrueColour() const { return false; }
  // Whether the writer, once opened with these settings, takes true colour whatever the
  // picture: a stage in front of it then need not reduce the colours first.
  virtual bool TakesTrueColourFor(const OutputSettings& /*settings*/) const { return false; }
  // A run of pixels of one row as red, green and blue bytes (three a pixel), from
  // `column` on: the same pixels Pixels would get as colour numbers.
  virtual void TrueColourPixels(int /*column*/, int /*row*/, const uint8_t* /*rgb*/,
                                int /*count*/) {}
  // Whether the writer, once opened, keeps each pixel's alpha: a reader of a picture with
  // transparency then gives it TrueColourAlphaPixels.
  virtual bool TakesAlpha() const { return false; }
  // TrueColourPixels with a fourth byte a pixel, its alpha (0 transparent, 255 opaque).
  virtual void TrueColourAlphaPixels(int /*column*/, int /*row*/, const uint8_t* /*rgba*/,
                                     int /*count*/) {}
  virtual void Finish(const PaletteTable& palette) = 0;
};

}  // namespace murv
