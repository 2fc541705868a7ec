// What a HEIC or AVIF file is: its type keywords, extensions and signatures, and its reader
// (libheif reads both).
#include "formats/heif/heif_reader.h"
#include "picture/registry.h"

namespace murv {

namespace {

// The brand of a HEIF file (its first box "ftyp": size, "ftyp", the major brand, a version,
// compatible brands) that says AV1: "avif" or "avis" as the major brand or, after "mif1", a
// compatible one. Empty when the file is no HEIF file; "HEIC" for the other brands.
std::string_view HeifKind(std::span<const uint8_t> head) {
  if (head.size() < 16 || !HeadStartsWith(head.subspan(4), "ftyp")) return "";
  const size_t box_size = std::min<size_t>(head.size(), head[0] << 24 | head[1] << 16 | head[2] << 8 | head[3]);
  static constexpr std::string_view HeifBrands[] = {"heic", "heix", "hevc", "hevx", "heim",
                                                     "heis", "mif1", "msf1", "avif", "avis"};
  bool heif = false;
  for (size_t at = 8; at + 4 <= box_size; at += at == 8 ? 8 : 4) {
    for (const std::string_view brand : HeifBrands) {
      if (!HeadStartsWith(head.subspan(at), brand)) continue;
      if (brand == "avif" || brand == "avis") return "AVIF";
      heif = true;
    }
  }
  return heif ? "HEIC" : "";
}
bool IsHeic(std::span<const uint8_t> head) { return HeifKind(head) == "HEIC"; }
bool IsAvif(std::span<const uint8_t> head) { return HeifKind(head) == "AVIF"; }

constexpr const ReaderEntries& HeifReader = WholeFileReader<DecodeHeifBytes, ErrorCode::BrokenHeif>;

}  // namespace

constexpr Signature HeicSignature{"HEIC", IsHeic};
constexpr Signature AvifSignature{"AVIF", IsAvif};
constexpr SourceTypeEntry HeicSourceType{
    .keyword = "HEIC",
    .kind = SourceKind::Heif,
    .extensions = "HEIC HEIF HIF",
    .reader = &HeifReader,
    .help = "HEIC (HEIF), van een bestand van meer beelden een beeld (--frame)",
};
constexpr SourceTypeEntry AvifSourceType{
    .keyword = "AVIF",
    .kind = SourceKind::Heif,
    .extensions = "AVIF",
    .reader = &HeifReader,
    .help = "AVIF",
};

}  // namespace murv
