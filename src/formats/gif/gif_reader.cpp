// GIF: the first picture of the file, decoded whole by giflib.
#include "formats/gif/gif_reader.h"

#include "driver/context.h"
#include "formats/colour/whole_picture.h"
#include "formats/gif/gif_decoding.h"

namespace murv {

namespace {
constexpr int ErrorBrokenGif = 22;
}  // namespace

void ScanGif(Context& context, PictureInfo& picture, PaletteTable& palette, OutputSettings settings) {
  WholePicture& whole =
      ReadWholePicture(context, DecodeGifBytes, ErrorBrokenGif, settings.DestinationKind);
  ScanWholePicture(context, whole, picture, palette, settings.DestinationKind);
}

void DecodeGif(Context& context, PictureInfo /*picture*/, OutputSettings settings,
               PaletteTable palette) {
  WholePicture& whole =
      ReadWholePicture(context, DecodeGifBytes, ErrorBrokenGif, settings.DestinationKind);
  DecodeWholePicture(context, whole, palette, settings.DestinationKind);
}

}  // namespace murv
