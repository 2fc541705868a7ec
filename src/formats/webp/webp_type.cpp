// What a WebP file is: its type keywords, extensions and signature, and its reader.
#include "formats/webp/webp_reader.h"
#include "picture/registry.h"

namespace murv {

namespace {

// "RIFF", the size, "WEBP".
bool IsWebp(std::span<const uint8_t> head) {
  return HeadStartsWith(head, "RIFF") && head.size() >= 12 && HeadStartsWith(head.subspan(8), "WEBP");
}

}  // namespace

constexpr Signature WebpSignature{"WEBP", IsWebp};
constexpr const ReaderEntries& WebpReader = WholeFileReader<DecodeWebpBytes, ErrorCode::BrokenWebp>;
constexpr SourceTypeEntry WebpSourceType{
    .keyword = "WEBP",
    .kind = SourceKind::Webp,
    .extensions = "WEBP",
    .reader = &WebpReader,
    .help = "WebP, van een animatie een beeld (--frame)",
};

}  // namespace murv
