#include "formats/pcx/pcx_true_colour.h"

#include <algorithm>
#include <vector>

#include "console/errors.h"
#include "formats/stage.h"
#include "formats/colour/whole_picture.h"
#include "formats/pcx/pcx_packets.h"

namespace murv {

namespace {

// The whole picture as RGBA, or a fatal error.
WholePicture ReadTrueColour(Reading& context, const TrueColourPcxLayout& layout,
                            DestinationKind destination) {
  // A plane line shorter than the picture cannot hold its pixels.
  if (layout.bytes_per_line < layout.width) {
    ReportError(context, ErrorCode::UnknownPcxFormat, Severity::Fatal, destination);
  }
  CheckWholePictureSize(context, layout.width, layout.height, destination);
  WholePicture whole;
  whole.width = layout.width;
  whole.height = layout.height;
  whole.pixels.assign(static_cast<size_t>(layout.width) * layout.height * 4, 255);
  InputStream& input = context.input;
  input.SeekHeaderEnd();
  const int line_length = layout.planes * layout.bytes_per_line;
  std::vector<uint8_t> line(static_cast<size_t>(line_length));
  for (int row = 0; row < layout.height; ++row) {
    // Past the end of the file every byte is 26: the rows from there on are all alike.
    if (!input.AtEnd() || row == 0) {
      int position = 0;
      while (position < line_length) {
        uint8_t data = 0;
        const int count = ReadPcxPacket(input, layout.encoded, data);
        // Deliveries past the end of the line are dropped.
        const int end = std::min(position + count, line_length);
        std::fill(line.begin() + position, line.begin() + end, data);
        position = end;
        if (input.AtEnd()) {
          std::fill(line.begin() + position, line.end(), InputStream::EndOfData);
          break;
        }
      }
    }
    uint8_t* pixel = whole.pixels.data() + static_cast<size_t>(row) * layout.width * 4;
    for (int column = 0; column < layout.width; ++column, pixel += 4) {
      for (int plane = 0; plane < layout.planes; ++plane) {
        pixel[plane] = line[static_cast<size_t>(plane) * layout.bytes_per_line + column];
      }
    }
  }
  // A fourth plane is alpha.
  ComposeOverBlack(whole);
  return whole;
}

}  // namespace

WholePicture& ReadTrueColourPcx(Reading& context, const TrueColourPcxLayout& layout,
                                DestinationKind destination) {
  // Read anew each pass: the memory's picture is no library's decoding.
  WholePicture& kept = EmptiedWholePicture(context);
  kept = ReadTrueColour(context, layout, destination);
  return kept;
}

}  // namespace murv
