// What a JPEG file is: its type keywords, extensions and signature, and its reader.
#include "formats/jpeg/jpeg_reader.h"
#include "picture/registry.h"

namespace murv {

namespace {

// Start of image FF D8, then the marker of the first segment.
bool IsJpeg(std::span<const uint8_t> head) {
  return HeadStartsWith(head, "\xff\xd8\xff");
}

}  // namespace

constexpr Signature JpegSignature{"JPEG", IsJpeg};
constexpr const ReaderEntries& JpegReader = WholeFileReader<DecodeJpegBytes, ErrorCode::BrokenJpeg, StreamJpeg>;
constexpr SourceTypeEntry JpegSourceType{
    .keyword = "JPEG",
    .kind = SourceKind::Jpeg,
    .extensions = "JPG JPEG",
    .reader = &JpegReader,
    .help = "JPEG, gedraaid zoals EXIF zegt",
};

}  // namespace murv
