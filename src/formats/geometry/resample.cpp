#include "formats/geometry/resample.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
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

// Pictures of at least this many source pixels are scaled in Bands bands of target rows
// (each at least FewestBandRows high), on as many threads as the machine runs at once, up
// to one a band; fewer pixels are not worth a thread. Each band works out the kernel's
// weights for every column anew, so they are few. The bands do not depend on the threads,
// so that a picture comes out the same on every machine.
constexpr size_t BandedPixels = size_t{1} << 20;
constexpr int Bands = 4;
constexpr int FewestBandRows = 32;

// One band of the target's rows, from `first` to `end`, as part of the whole: it samples the
// source rows its kernel reaches (and some more), so that the bands together are the
// picture scaled in one piece.
bool ResampleBand(const uint8_t* source, int source_width, int source_height, int channels, uint8_t* target,
                  int target_width, int target_height, stbir_filter filter, int first, int end) {
  const float x_scale = static_cast<float>(target_width) / static_cast<float>(source_width);
  const float y_scale = static_cast<float>(target_height) / static_cast<float>(source_height);
  // No kernel reaches further than two source rows, or two target rows when shrinking.
  const int reach = static_cast<int>(std::ceil(2.0F / std::min(y_scale, 1.0F))) + 2;
  const int from = std::max(0, static_cast<int>(std::floor(static_cast<float>(first) / y_scale)) - reach);
  const int to =
      std::min(source_height, static_cast<int>(std::ceil(static_cast<float>(end) / y_scale)) + reach);
  const size_t row_bytes = static_cast<size_t>(source_width) * static_cast<size_t>(channels);
  uint8_t* band = target + static_cast<size_t>(first) * static_cast<size_t>(target_width) * static_cast<size_t>(channels);
  try {
    return stbir_resize_subpixel(source + static_cast<size_t>(from) * row_bytes, source_width, to - from, 0, band,
                                 target_width, end - first, 0, STBIR_TYPE_UINT8, channels,
                                 channels == 4 ? 3 : STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP,
                                 filter, filter, STBIR_COLORSPACE_SRGB, nullptr, x_scale, y_scale, 0.0F,
                                 static_cast<float>(first) - static_cast<float>(from) * y_scale) != 0;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Three or four components (the fourth alpha, by which the others are weighted), in linear
// light; a large picture in bands, on threads of their own.
bool ResampleComponents(const uint8_t* source, int source_width, int source_height, int channels, uint8_t* target,
                        int target_width, int target_height, ResampleKernel kernel) {
  const bool enlarging = target_width > source_width || target_height > source_height;
  const stbir_filter filter = FilterOf(kernel, enlarging);
  const size_t source_pixels = static_cast<size_t>(source_width) * static_cast<size_t>(source_height);
  if (source_pixels < BandedPixels || target_height < Bands * FewestBandRows) {
    try {
      return stbir_resize_uint8_generic(source, source_width, source_height, 0, target, target_width,
                                        target_height, 0, channels, channels == 4 ? 3 : STBIR_ALPHA_CHANNEL_NONE, 0,
                                        STBIR_EDGE_CLAMP, filter, STBIR_COLORSPACE_SRGB, nullptr) != 0;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  std::atomic<int> next_band{0};
  std::atomic<bool> failed{false};
  const auto resample_bands = [&] {
    for (int band = next_band++; band < Bands && !failed; band = next_band++) {
      if (!ResampleBand(source, source_width, source_height, channels, target, target_width, target_height, filter,
                        target_height * band / Bands, target_height * (band + 1) / Bands)) {
        failed = true;
      }
    }
  };
  std::vector<std::thread> threads;
  const unsigned helpers = std::min(std::thread::hardware_concurrency(), static_cast<unsigned>(Bands));
  try {
    for (unsigned helper = 1; helper < helpers; ++helper) threads.emplace_back(resample_bands);
  } catch (const std::system_error&) {
    // No more threads to be had: those there are do the bands.
  }
  resample_bands();
  for (std::thread& thread : threads) thread.join();
  return !failed;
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
      return ResampleComponents(source, source_width, source_height, 4, target, target_width, target_height, kernel);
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
  return ResampleComponents(source, source_width, source_height, 3, target, target_width, target_height, kernel);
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
