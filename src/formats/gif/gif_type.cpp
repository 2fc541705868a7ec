// What a GIF file is: its type keywords, extensions and signature, and its reader.
#include "formats/gif/gif_reader.h"
#include "picture/registry.h"

namespace murv {

namespace {

bool IsGif(std::span<const uint8_t> head) {
  return HeadStartsWith(head, "GIF87a") || HeadStartsWith(head, "GIF89a");
}

}  // namespace

constexpr Signature GifSignature{"GIF", IsGif};
constexpr const ReaderEntries& GifReader = WholeFileReader<DecodeGifBytes, ErrorCode::BrokenGif>;
constexpr SourceTypeEntry GifSourceType{
    .keyword = "GIF",
    .kind = SourceKind::Gif,
    .extensions = "GIF",
    .reader = &GifReader,
    .help = "GIF, van een animatie een beeld (--frame)",
};

}  // namespace murv
