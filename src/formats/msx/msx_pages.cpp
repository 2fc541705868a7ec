#include "formats/msx/msx_pages.h"

#include <algorithm>

namespace murv {

namespace {

constexpr int HeaderSize = 7;
constexpr uint8_t LiteralFrom = 16;  // bytes below are run codes

}  // namespace

int MsxBytesPerLine(MsxMode mode) {
  return mode == MsxMode::Screen5 || mode == MsxMode::Screen6 ? 128 : 256;
}

PageFault ExpandRuns(InputStream& input, size_t capacity, std::vector<uint8_t>& bytes) {
  // Every code gives at least one byte, so a file of any length ends this loop once the
  // page is full.
  for (;;) {
    const uint8_t code = input.ReadByte();
    if (input.AtEnd()) return PageFault::None;
    size_t count = 1;
    uint8_t value = code;
    if (code < LiteralFrom) {
      if (code == 0) {
        count = input.ReadByte();
        if (count == 0) count = 256;
      } else {
        count = code;
      }
      value = input.ReadByte();
      if (input.AtEnd()) return PageFault::Truncated;
    }
    const size_t room = capacity - bytes.size();
    bytes.insert(bytes.end(), std::min(count, room), value);
    if (count > room) return PageFault::PastScreen;
    if (bytes.size() == capacity) {
      input.ReadByte();
      return input.AtEnd() ? PageFault::None : PageFault::PastScreen;
    }
  }
}

ScreenPage ReadCompressedPage(InputStream& input, MsxMode mode) {
  input.SeekStart();
  input.ReadByte();  // the marker
  input.ReadWord();  // start: the data fill the page from its first line
  const uint16_t size = input.ReadWord();
  input.ReadWord();  // execution address
  ScreenPage page;
  const int line = MsxBytesPerLine(mode);
  page.fault = ExpandRuns(input, static_cast<size_t>(PageLines) * line, page.bytes);
  // A header whose size the file does not hold: the file was cut short.
  if (page.fault == PageFault::None && input.FileSize() < HeaderSize + static_cast<uint64_t>(size)) {
    page.fault = PageFault::Truncated;
  }
  const size_t table = PaletteTableAddress(mode);
  if (page.bytes.size() >= table + PaletteTableSize) {
    page.palette_table.emplace();
    std::copy_n(page.bytes.begin() + static_cast<ptrdiff_t>(table), PaletteTableSize, page.palette_table->begin());
  }
  // A last line in part is shown as the cleared screen shows the rest of it, but not from
  // a file cut short: its lines stop where the file does.
  const size_t partial = page.fault == PageFault::Truncated ? 0 : line - 1;
  const int filled = static_cast<int>((page.bytes.size() + partial) / line);
  page.rows = std::min(filled, ShownLines);
  page.bytes.resize(static_cast<size_t>(page.rows) * line, 0);
  return page;
}

ScreenPage ReadPlainPage(InputStream& input, MsxMode mode, int rows) {
  ScreenPage page;
  page.rows = rows;
  page.bytes.resize(static_cast<size_t>(rows) * MsxBytesPerLine(mode));
  input.ReadBytes(page.bytes.data(), page.bytes.size());
  return page;
}

}  // namespace murv
