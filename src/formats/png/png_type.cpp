// What a PNG file is: its type keywords, extensions and signature, and its reader.
#include "formats/png/png_reader.h"
#include "picture/registry.h"

namespace murv {

namespace {

// 89 "PNG" CR LF 1A LF
bool IsPng(std::span<const uint8_t> head) {
  return HeadStartsWith(head, "\x89PNG\r\n\x1a\n");
}

}  // namespace

constexpr Signature PngSignature{"PNG", IsPng};
constexpr const ReaderEntries& PngReader = WholeFileReader<DecodePngBytes, ErrorCode::BrokenPng, StreamPng>;
constexpr SourceTypeEntry PngSourceType{
    .keyword = "PNG",
    .kind = SourceKind::Png,
    .extensions = "PNG",
    .reader = &PngReader,
    .help = "PNG, elke kleursoort en diepte",
};

}  // namespace murv
