// PNG, every colour type and depth, interlaced or not, decoded whole by libpng.
#include "formats/png/png_reader.h"

#include <string>
#include <vector>

#include "console/errors.h"
#include "driver/context.h"
#include "formats/colour/whole_picture.h"
#include "formats/png/png_decoding.h"

namespace murv {

namespace {

constexpr int ErrorBrokenPng = 20;
constexpr int ErrorOutOfMemory = 24;

// The picture, or a fatal error.
WholePicture ReadPicture(Context& context, DestinationKind destination) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeSource(context.input, bytes)) {
    ReportError(context, ErrorBrokenPng, Severity::Fatal, destination, "file too large");
  }
  WholePicture picture;
  std::string reason;
  switch (DecodePngBytes(bytes.data(), bytes.size(), picture, reason)) {
    case PngStatus::Done:
      break;
    case PngStatus::TooWide:
      CheckWholePictureSize(context, MaximumWholeColumns + 1, 1, destination);
      break;
    case PngStatus::TooHigh:
      CheckWholePictureSize(context, 1, MaximumWholeRows + 1, destination);
      break;
    case PngStatus::OutOfMemory:
      ReportError(context, ErrorOutOfMemory, Severity::Fatal, destination);
      break;
    case PngStatus::Broken:
      ReportError(context, ErrorBrokenPng, Severity::Fatal, destination, reason);
      break;
  }
  return picture;
}

}  // namespace

void ScanPng(Context& context, PictureInfo& picture, PaletteTable& palette, OutputSettings settings) {
  WholePicture whole = ReadPicture(context, settings.DestinationKind);
  ScanWholePicture(context, whole, picture, palette, settings.DestinationKind);
}

void DecodePng(Context& context, PictureInfo /*picture*/, OutputSettings settings,
               PaletteTable palette) {
  WholePicture whole = ReadPicture(context, settings.DestinationKind);
  DecodeWholePicture(context, whole, palette, settings.DestinationKind);
}

}  // namespace murv
