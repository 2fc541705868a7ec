// What a Dynamic Publisher page is: its type keyword, extension and signature, and its reader.
#include "formats/dynpub/dynpub_reader.h"
#include "picture/registry.h"

namespace murv {

namespace {

bool IsDynamicPublisherPage(std::span<const uint8_t> head) {
  return HeadStartsWith(head, "DYNAMIC PUBLISHER SCREEN") || HeadStartsWith(head, "E U R O PUBLISHER SCREEN");
}

constexpr ReaderEntries DynamicPublisherReader{ScanDynamicPublisher, DecodeDynamicPublisher};

}  // namespace

constexpr Signature DynamicPublisherSignature{"PCT", IsDynamicPublisherPage};
constexpr SourceTypeEntry DynamicPublisherSourceType{
    .keyword = "PCT",
    .kind = SourceKind::DynamicPublisher,
    .extensions = "PCT",
    .reader = &DynamicPublisherReader,
    .help = "Dynamic Publisher pagina",
};

}  // namespace murv
