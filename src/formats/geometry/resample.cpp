#include "formats/geometry/resample.h"

#include <cstring>
#include <new>
#include <vector>

// The library's own code, compiled here once; its arithmetic is not held to our warnings.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wpedantic"
#if defined(__clang__)
#pragma GCC diagnostic ignored "-Wimplicit-int-float-conversion"
#endif
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
// The library's working memory comes from operator new, so that running out of it is an
// exception the stage turns into its status, not a null pointer the library would follow.
#define STBIR_MALLOC(size, context) (static_cast<void>(context), ::operator new(size))
#define STBIR_FREE(pointer, context) (static_cast<void>(context), ::operator delete(pointer))
#include <stb/stb_image_resize.h>
#pragma GCC diagnostic pop

namespace murv {

namespace {

stbir_filter FilterOf(ResampleKernel kernel, bool enlarging) {
  switch (kernel) {
    case ResampleKernel::Box: return STBIR_FILTER_BOX;
    case ResampleKernel::Linear: return STBIR_FILTER_TRIANGLE;
    case ResampleKernel::Cubic: return STBIR_FILTER_CUBICBSPLINE;
    case ResampleKernel::Mitchell: return STBIR_FILTER_MITCHELL;
    case ResampleKernel::CatmullRom: return STBIR_FILTER_CATMULLROM;
    case ResampleKernel::Automatic:
    case ResampleKernel::Nearest:
      break;
  }
  // Photos: Mitchell-Netravali when made smaller (little ringing, little blur), the sharper
  // Catmull-Rom when made larger.
  return enlarging ? STBIR_FILTER_CATMULLROM : STBIR_FILTER_MITCHELL;
}

}  // namespace

bool ResampleRgba(const uint8_t* source, int source_width, int source_height, uint8_t* target,
                  int target_width, int target_height, ResampleKernel kernel) {
  if (kernel == ResampleKernel::Nearest) {
    ResampleNearest(source, source_width, source_height, 4, target, target_width, target_height);
    return true;
  }
  try {
    const size_t source_pixels = static_cast<size_t>(source_width) * static_cast<size_t>(source_height);
    bool opaque = true;
    for (size_t pixel = 0; pixel < source_pixels && opaque; ++pixel) opaque = source[4 * pixel + 3] == 255;
    if (!opaque) {
      const bool enlarging = target_width > source_width || target_height > source_height;
      return stbir_resize_uint8_generic(source, source_width, source_height, 0, target, target_width,
                                        target_height, 0, 4, 3, 0, STBIR_EDGE_CLAMP, FilterOf(kernel, enlarging),
                                        STBIR_COLORSPACE_SRGB, nullptr) != 0;
    }
    // Without transparency three components do: a quarter less work than four, and no
    // weighting by alpha.
    std::vector<uint8_t> rgb(3 * source_pixels);
    for (size_t pixel = 0; pixel < source_pixels; ++pixel) std::memcpy(&rgb[3 * pixel], source + 4 * pixel, 3);
    const size_t target_pixels = static_cast<size_t>(target_width) * static_cast<size_t>(target_height);
    std::vector<uint8_t> scaled(3 * target_pixels);
    if (!ResampleRgb(rgb.data(), source_width, source_height, scaled.data(), target_width, target_height, kernel)) {
      return false;
    }
    for (size_t pixel = 0; pixel < target_pixels; ++pixel) {
      std::memcpy(target + 4 * pixel, &scaled[3 * pixel], 3);
      target[4 * pixel + 3] = 255;
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool ResampleRgb(const uint8_t* source, int source_width, int source_height, uint8_t* target,
                 int target_width, int target_height, ResampleKernel kernel) {
  if (kernel == ResampleKernel::Nearest) {
    ResampleNearest(source, source_width, source_height, 3, target, target_width, target_height);
    return true;
  }
  const bool enlarging = target_width > source_width || target_height > source_height;
  try {
    return stbir_resize_uint8_generic(source, source_width, source_height, 0, target, target_width, target_height,
                                      0, 3, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP,
                                      FilterOf(kernel, enlarging), STBIR_COLORSPACE_SRGB, nullptr) != 0;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void ResampleNearest(const uint8_t* source, int source_width, int source_height,
                     int bytes_per_pixel, uint8_t* target, int target_width, int target_height) {
  std::vector<int> columns(static_cast<size_t>(target_width));
  for (int column = 0; column < target_width; ++column) {
    columns[column] = static_cast<int>((2 * int64_t{column} + 1) * source_width / (2 * int64_t{target_width}));
  }
  const size_t pixel = static_cast<size_t>(bytes_per_pixel);
  for (int row = 0; row < target_height; ++row) {
    const int64_t from = (2 * int64_t{row} + 1) * source_height / (2 * int64_t{target_height});
    const uint8_t* line = source + static_cast<size_t>(from) * source_width * pixel;
    uint8_t* out = target + static_cast<size_t>(row) * target_width * pixel;
    for (int column = 0; column < target_width; ++column, out += pixel) {
      std::memcpy(out, line + static_cast<size_t>(columns[column]) * pixel, pixel);
    }
  }
}

}  // namespace murv
