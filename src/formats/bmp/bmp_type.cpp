// What a BMP file is: its type keywords, extensions and signature, and its reader.
#include "formats/bmp/bmp_reader.h"
#include "picture/registry.h"

namespace murv {

namespace {

// "BM", then the file header's twelve bytes and the size of an info header the format has.
bool IsBmp(std::span<const uint8_t> head) {
  if (head.size() < 18 || !HeadStartsWith(head, "BM") || head[16] != 0 || head[17] != 0) return false;
  const int info_size = head[14] | head[15] << 8;
  return info_size == 12 || info_size == 40 || info_size == 52 || info_size == 56 ||
         info_size == 64 || info_size == 108 || info_size == 124;
}

}  // namespace

constexpr Signature BmpSignature{"BMP", IsBmp};
constexpr const ReaderEntries& BmpReader = WholeFileReader<DecodeBmpBytes, ErrorCode::BrokenBmp>;
constexpr SourceTypeEntry BmpSourceType{
    .keyword = "BMP",
    .kind = SourceKind::Bmp,
    .extensions = "BMP DIB",
    .reader = &BmpReader,
    .help = "BMP, ongecomprimeerd, van bit fields of run-length (RLE8, RLE4)",
};

}  // namespace murv
