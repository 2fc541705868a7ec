// What a Targa file is: its type keywords, extensions and signature, and its reader.
#include "formats/tga/tga_reader.h"
#include "picture/registry.h"

namespace murv {

constexpr const ReaderEntries& TgaReader = WholeFileReader<DecodeTgaBytes, ErrorCode::BrokenTga>;
constexpr SourceTypeEntry TgaSourceType{
    .keyword = "TGA",
    .kind = SourceKind::Tga,
    .extensions = "TGA",
    .reader = &TgaReader,
    .help = "Targa; alleen de extensie zegt het type",
};

}  // namespace murv
