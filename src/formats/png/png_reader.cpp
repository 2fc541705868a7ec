// PNG, every colour type and depth, interlaced or not, decoded whole by libpng.
#include "formats/png/png_reader.h"

#include "driver/context.h"
#include "formats/colour/whole_picture.h"
#include "formats/png/png_decoding.h"

namespace murv {

namespace {
constexpr int ErrorBrokenPng = 20;
}  // namespace

void ScanPng(Context& context, PictureInfo& picture, PaletteTable& palette, OutputSettings settings) {
  WholePicture& whole =
      ReadWholePicture(context, DecodePngBytes, ErrorBrokenPng, settings.DestinationKind);
  ScanWholePicture(context, whole, picture, palette, settings.DestinationKind);
}

void DecodePng(Context& context, PictureInfo /*picture*/, OutputSettings settings,
               PaletteTable palette) {
  WholePicture& whole =
      ReadWholePicture(context, DecodePngBytes, ErrorBrokenPng, settings.DestinationKind);
  DecodeWholePicture(context, whole, palette, settings.DestinationKind);
}

}  // namespace murv
