// What a PCX file is: its type keywords, extensions and signature, and its reader.
#include "formats/pcx/pcx_reader.h"
#include "picture/registry.h"

namespace murv {

namespace {

// Manufacturer 10, version 0 to 5, encoding 0 (none) or 1 (run length), 1, 2, 4 or 8 bits
// per pixel in a plane.
bool IsPcx(std::span<const uint8_t> head) {
  if (head.size() < 4 || head[0] != 10 || head[1] > 5 || head[2] > 1) return false;
  return head[3] == 1 || head[3] == 2 || head[3] == 4 || head[3] == 8;
}

}  // namespace

constexpr Signature PcxSignature{"PCX", IsPcx};
constexpr ReaderEntries PcxReader{.scan = ScanPcx, .decode = DecodePcx, .whole = ReadWholePcx};
constexpr SourceTypeEntry PcxSourceType{
    .keyword = "PCX",
    .kind = SourceKind::Pcx,
    .extensions = "PCX PCC",
    .reader = &PcxReader,
    .help = "PCX, 1 tot 8 bits of 24 bits",
};

}  // namespace murv
