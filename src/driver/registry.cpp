// The registry's lists: every destination and source type the program has, each entry
// defined beside its format's code. Adding a destination is its writer's file with its
// entry, and one line here; a source type likewise (and its signature, if it has one).
#include <vector>

#include "formats/bmp/bmp_reader.h"
#include "formats/dynpub/dynpub_reader.h"
#include "formats/gif/gif_reader.h"
#include "formats/heif/heif_reader.h"
#include "formats/jpeg/jpeg_reader.h"
#include "formats/msx/msx_reader.h"
#include "formats/msx/msx_writer.h"
#include "formats/pcx/pcx_reader.h"
#include "formats/pcx/pcx_writer.h"
#include "formats/png/png_reader.h"
#include "formats/png/png_writer.h"
#include "formats/screen/screen_writer.h"
#include "formats/sixel/sixel_reader.h"
#include "formats/sixel/sixel_writer.h"
#include "formats/term/term_writer.h"
#include "formats/tga/tga_reader.h"
#include "formats/tiff/tiff_reader.h"
#include "formats/webp/webp_reader.h"
#include "picture/registry.h"

namespace murv {

std::span<const DestinationChoice* const> Destinations() {
  static const std::vector<const DestinationChoice*> List = [] {
    std::vector<const DestinationChoice*> list = {
        &ScreenDestination,
        &SixelDestination,
        &PcxDestination,
        &PngDestination,
    };
    for (const DestinationChoice& screen : MsxDestinations()) list.push_back(&screen);
    list.push_back(&TerminalDestination);
    return list;
  }();
  return List;
}

std::span<const SourceTypeEntry* const> SourceTypes() {
  static const std::vector<const SourceTypeEntry*> List = [] {
    std::vector<const SourceTypeEntry*> list = {
        &SixelSourceType, &PcxSourceType,  &DynamicPublisherSourceType,
        &PngSourceType,   &JpegSourceType, &GifSourceType,
        &WebpSourceType,  &HeicSourceType, &AvifSourceType,
        &TiffSourceType,  &BmpSourceType,  &TgaSourceType,
    };
    for (const SourceTypeEntry& screen : MsxSourceTypes()) list.push_back(&screen);
    return list;
  }();
  return List;
}

// The order they are tried in: the loose ones last (a sixel file may begin with any text),
// and a page before PCX.
std::span<const Signature* const> Signatures() {
  static const Signature* const List[] = {
      &PngSignature,  &JpegSignature, &GifSignature,
      &WebpSignature, &HeicSignature, &AvifSignature,
      &TiffSignature, &BmpSignature,  &DynamicPublisherSignature,
      &PcxSignature,  &SixelSignature, &BsaveSignature,
      &CompressedScreenSignature,
  };
  return List;
}

}  // namespace murv
