// What a sixel file is: its type keyword, extensions and signature, and its reader.
#include "formats/sixel/sixel_introducer.h"
#include "formats/sixel/sixel_reader.h"
#include "picture/registry.h"

namespace murv {

namespace {

// Text, then the introducer ESC P (or the 8-bit DCS 90); or sixel data straight away: the
// raster attributes (") or a colour (#) with its number, as files cut from a terminal's
// output begin.
bool IsSixel(std::span<const uint8_t> head) {
  size_t at = 0;
  while (at < head.size() && (head[at] == ' ' || head[at] == '\t' || head[at] == '\r' || head[at] == '\n')) ++at;
  if (at + 1 < head.size() && (head[at] == '"' || head[at] == '#') && head[at + 1] >= '0' && head[at + 1] <= '9') {
    return true;
  }
  for (; at < head.size(); ++at) {
    const uint8_t byte = head[at];
    if (byte == 0x90) return true;
    if (byte == 0x1B) return at + 1 < head.size() && head[at + 1] == 'P';
    const bool text = (byte >= 0x20 && byte < 0x7F) || byte == '\t' || byte == '\r' || byte == '\n';
    if (!text) return false;
  }
  return false;
}

// A number the file never defines shows what a terminal's register holds before any
// definition.
PaletteEntry RegisterColour(int colour) {
  const SixelColour shown = SixelRegisterColour(colour);
  return {shown.red, shown.green, shown.blue, true, true};
}

// A sixel file draws nothing when no string of it holds sixel data.
constexpr ReaderEntries SixelReader{.scan = ScanSixel,
                                    .decode = DecodeSixel,
                                    .undefined_colour = RegisterColour,
                                    .pixel_aspect = SixelPixelAspect,
                                    .no_pixels = ErrorCode::NoSixelData,
                                    .report = SixelReportLines};

}  // namespace

constexpr Signature SixelSignature{"SIXEL", IsSixel};
constexpr SourceTypeEntry SixelSourceType{
    .keyword = "SIXEL",
    .kind = SourceKind::Sixel,
    .extensions = "SXL SLS SIX",
    .reader = &SixelReader,
    .help = "DEC sixel, ook zonder introducer (uit een terminal geknipt)",
};

}  // namespace murv
