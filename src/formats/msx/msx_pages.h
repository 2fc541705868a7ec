// A screen page as a file fills the video memory: the BSAVE form (0xFE) as it stands, the
// compressed form of the painting program's screens (0xFD) expanded, each into memory from
// the page's first line.
//
// The compressed form has the BSAVE header (0xFD, start, end, execution address); the
// rest of the file is run-length coded bytes of the video memory:
//   16..255          the byte itself
//   1..15, V         count times the byte V
//   0, C, V          C times the byte V, 256 times for C = 0
// The header's end is not to be trusted (it is the data's size, sometimes one less): the
// painting program's loader reads the file to its end, and so does this reader.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "picture/picture_records.h"
#include "formats/msx/msx_colour.h"
#include "streams/input_stream.h"

namespace murv {

constexpr uint8_t CompressedMarker = 0xFD;

// What went wrong while a page was read; the bytes read before it stay.
enum class PageFault {
  None,
  Truncated,   // the data end inside a run, or before the size the header gives
  PastScreen,  // the data go on past the screen page
};

struct ScreenPage {
  std::vector<uint8_t> bytes;  // from the first line on
  int rows = 0;                // the lines the bytes fill, the last one perhaps in part
  PageFault fault = PageFault::None;
  // The video chip's palette table, when a compressed page reaches over it.
  std::optional<SavedPaletteTable> palette_table;
};

// How many bytes make one line of the screen (128 for screens 5 and 6, 256 for the others),
// and how many lines one page of the video memory holds (256).
int MsxBytesPerLine(MsxMode mode);
constexpr int PageLines = 256;
// The lines the screen shows.
constexpr int ShownLines = 212;

// Expands the compressed data from the stream's position to the file's end, into at most
// `capacity` bytes.
PageFault ExpandRuns(InputStream& input, size_t capacity, std::vector<uint8_t>& bytes);

// Reads a compressed page from the stream's start (the marker already known): the lines
// it fills, at most the lines the screen shows.
ScreenPage ReadCompressedPage(InputStream& input, MsxMode mode);

// Reads a plain page, `rows` lines from the stream's position (past the header); a file
// that ends early gives the end-of-file byte, as every reader takes it.
ScreenPage ReadPlainPage(InputStream& input, MsxMode mode, int rows);

}  // namespace murv
