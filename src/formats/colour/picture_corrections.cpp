#include "formats/colour/picture_corrections.h"

#include <libexif/exif-data.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "formats/colour/lcms_library.h"

namespace murv {

namespace {

// The pixel of the stored picture that lands at (column, row) of the turned one.
std::pair<int, int> StoredPixel(int orientation, int column, int row, int width, int height) {
  // `width` and `height` are the stored picture's.
  switch (orientation) {
    case 2: return {width - 1 - column, row};
    case 3: return {width - 1 - column, height - 1 - row};
    case 4: return {column, height - 1 - row};
    case 5: return {row, column};
    case 6: return {row, height - 1 - column};
    case 7: return {width - 1 - row, height - 1 - column};
    case 8: return {width - 1 - row, column};
    default: return {column, row};
  }
}

}  // namespace

int ExifOrientation(const uint8_t* data, size_t size) {
  ExifData* exif = exif_data_new_from_data(data, static_cast<unsigned int>(size));
  if (exif == nullptr) return 1;
  int orientation = 1;
  if (ExifEntry* entry = exif_data_get_entry(exif, EXIF_TAG_ORIENTATION);
      entry != nullptr && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->size >= 2) {
    orientation = exif_get_short(entry->data, exif_data_get_byte_order(exif));
  }
  exif_data_unref(exif);
  return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

void ApplyOrientation(WholePicture& picture, int orientation) {
  if (orientation <= 1 || orientation > 8) return;
  const int width = picture.width;
  const int height = picture.height;
  const size_t pixel = picture.indexed ? 1 : 4;
  const int turned_width = SwapsSides(orientation) ? height : width;
  const int turned_height = SwapsSides(orientation) ? width : height;
  std::vector<uint8_t> turned(picture.pixels.size());
  for (int row = 0; row < turned_height; ++row) {
    for (int column = 0; column < turned_width; ++column) {
      const auto [from_column, from_row] = StoredPixel(orientation, column, row, width, height);
      const uint8_t* from = picture.pixels.data() + (static_cast<size_t>(from_row) * width + from_column) * pixel;
      uint8_t* to = turned.data() + (static_cast<size_t>(row) * turned_width + column) * pixel;
      for (size_t byte = 0; byte < pixel; ++byte) to[byte] = from[byte];
    }
  }
  picture.pixels = std::move(turned);
  picture.width = turned_width;
  picture.height = turned_height;
  if (SwapsSides(orientation)) std::swap(picture.full_width, picture.full_height);
}

void ConvertToSrgb(const uint8_t* profile, size_t size, WholePicture& picture) {
  // Without lcms2 the picture keeps its colours, as with a profile lcms2 cannot take.
  const LcmsLibrary* const lcms = LoadLcmsLibrary();
  if (lcms == nullptr) return;
  cmsContext context = lcms->cmsCreateContext(nullptr, nullptr);
  if (context == nullptr) return;
  // lcms2 reports through this context and returns; nothing of it jumps or ends the program.
  lcms->cmsSetLogErrorHandlerTHR(context, [](cmsContext, cmsUInt32Number, const char*) {});
  cmsHPROFILE source = lcms->cmsOpenProfileFromMemTHR(context, profile, static_cast<cmsUInt32Number>(size));
  cmsHPROFILE srgb = lcms->cmsCreate_sRGBProfileTHR(context);
  if (source != nullptr && srgb != nullptr && lcms->cmsGetColorSpace(source) == cmsSigRgbData) {
    const bool indexed = picture.indexed;
    cmsHTRANSFORM transform = lcms->cmsCreateTransformTHR(context, source, indexed ? TYPE_RGB_8 : TYPE_RGBA_8, srgb,
                                                    indexed ? TYPE_RGB_8 : TYPE_RGBA_8, INTENT_PERCEPTUAL,
                                                    cmsFLAGS_COPY_ALPHA);
    if (transform != nullptr) {
      if (indexed) {
        for (ColourValue& colour : picture.palette) {
          uint8_t rgb[3] = {colour.Red, colour.Green, colour.Blue};
          lcms->cmsDoTransform(transform, rgb, rgb, 1);
          colour = {rgb[0], rgb[1], rgb[2]};
        }
      } else {
        const size_t pixels = picture.pixels.size() / 4;
        // In rows, so that the count stays within what lcms2 takes at once.
        const size_t row = static_cast<size_t>(std::max(picture.width, 1));
        for (size_t start = 0; start < pixels; start += row) {
          uint8_t* at = picture.pixels.data() + 4 * start;
          lcms->cmsDoTransform(transform, at, at, static_cast<cmsUInt32Number>(std::min(row, pixels - start)));
        }
      }
      lcms->cmsDeleteTransform(transform);
    }
  }
  if (srgb != nullptr) lcms->cmsCloseProfile(srgb);
  if (source != nullptr) lcms->cmsCloseProfile(source);
  lcms->cmsDeleteContext(context);
}

}  // namespace murv
