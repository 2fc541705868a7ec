// JPEG, baseline and progressive, decoded whole by libjpeg-turbo.
#include "formats/jpeg/jpeg_reader.h"

#include "driver/context.h"
#include "formats/colour/whole_picture.h"
#include "formats/jpeg/jpeg_decoding.h"

namespace murv {

namespace {
// Both entry points get the whole picture from ReadWholePicture, with DecodeJpegBytes as the
// decoder, and differ in what follows: the scan passes on the caller's own picture and palette by
// reference, the decoding only a palette.
constexpr int ErrorBrokenJpeg = 21;
}  // namespace

void ScanJpeg(Context& context, PictureInfo& picture, PaletteTable& palette, OutputSettings settings) {
  WholePicture& whole =
      ReadWholePicture(context, DecodeJpegBytes, ErrorBrokenJpeg, settings.DestinationKind);
  ScanWholePicture(context, whole, picture, palette, settings.DestinationKind);
}

// The palette is a copy, so no change to it reaches the caller, and the picture description is
// ignored.
void DecodeJpeg(Context& context, PictureInfo /*picture*/, OutputSettings settings,
               PaletteTable palette) {
  WholePicture& whole =
      ReadWholePicture(context, DecodeJpegBytes, ErrorBrokenJpeg, settings.DestinationKind);
  DecodeWholePicture(context, whole, palette, settings.DestinationKind);
}

}  // namespace murv
