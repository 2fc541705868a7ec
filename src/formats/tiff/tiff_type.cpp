// What a TIFF file is: its type keywords, extensions and signature, and its reader.
#include "formats/tiff/tiff_reader.h"
#include "picture/registry.h"

namespace murv {

namespace {

// Byte order "II" or "MM", then 42 in that order (43 for BigTIFF).
bool IsTiff(std::span<const uint8_t> head) {
  return HeadStartsWith(head, std::string_view("II*\0", 4)) || HeadStartsWith(head, std::string_view("MM\0*", 4)) ||
         HeadStartsWith(head, std::string_view("II+\0", 4)) || HeadStartsWith(head, std::string_view("MM\0+", 4));
}

}  // namespace

constexpr Signature TiffSignature{"TIFF", IsTiff};
constexpr const ReaderEntries& TiffReader = WholeFileReader<DecodeTiffBytes, ErrorCode::BrokenTiff>;
constexpr SourceTypeEntry TiffSourceType{
    .keyword = "TIFF",
    .kind = SourceKind::Tiff,
    .extensions = "TIF TIFF",
    .reader = &TiffReader,
    .help = "TIFF, van een bestand van pagina's een pagina (--frame)",
};

}  // namespace murv
