// PCX files of 8 bits in three planes (red, green, blue) or four (and alpha): each row
// holds a run-length coded line of every plane in turn.
#pragma once

#include "picture/picture_records.h"

namespace murv {

struct Reading;

struct TrueColourPcxLayout {
  int width = 0;
  int height = 0;
  int planes = 3;
  int bytes_per_line = 0;
  bool encoded = true;  // run-length coded; otherwise the lines' bytes as they stand
};

inline bool IsTrueColourPcx(int bits_per_pixel, int planes) {
  return bits_per_pixel == 8 && (planes == 3 || planes == 4);
}

struct WholePicture;

// With the input just past the header: the picture read whole, four bytes a pixel, kept in
// the run's picture memory for the colour stage (or a fatal error).
WholePicture& ReadTrueColourPcx(Reading& context, const TrueColourPcxLayout& layout,
                                DestinationKind destination);

}  // namespace murv
