#include "formats/geometry/resample.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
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

// Pictures of at least this many source pixels are scaled in bands of target rows, at
// least Bands of them and more where a band would sample more than BandBytes of source
// rows, so that a picture whose rows arrive one by one is never held whole. The bands run
// on as many threads as the machine runs at once, up to Bands; fewer pixels are not worth
// a thread. The bands depend on the sizes alone, not on the threads, so that a picture
// comes out the same on every machine.
constexpr size_t BandedPixels = size_t{1} << 17;
constexpr int Bands = 4;
constexpr size_t BandBytes = size_t{2} << 20;
constexpr int FewestBandSourceRows = 64;
// A band of one piece when the target has fewer rows than this for each of Bands bands.
constexpr int FewestBandRows = 32;
// Bands of more than Bands have at least this many target rows each.
constexpr int FewestStreamedBandRows = 8;

float Scale(int target, int source) { return static_cast<float>(target) / static_cast<float>(source); }

// The source pixels, from `from` up to `to`, that the target pixels from `first` up to
// `end` of a row or column sample: those the kernel reaches, and some more. No kernel
// reaches further than two source pixels, or two target pixels when shrinking.
void SourceSpanOf(int source_size, int target_size, int first, int end, int& from, int& to) {
  const float scale = Scale(target_size, source_size);
  const int reach = static_cast<int>(std::ceil(2.0F / std::min(scale, 1.0F))) + 2;
  from = std::max(0, static_cast<int>(std::floor(static_cast<float>(first) / scale)) - reach);
  to = std::min(source_size, static_cast<int>(std::ceil(static_cast<float>(end) / scale)) + reach);
}

void SourceRowsOf(int source_height, int target_height, int first, int end, int& from, int& to) {
  SourceSpanOf(source_height, target_height, first, end, from, to);
}

// A band is scaled in pieces of columns side by side, each of at most PieceSourceColumns
// source columns and at least FewestPieceColumns target columns: the library works out a
// row's weights in time that grows with the source columns times the target columns, which
// for a wide picture would cost more than the scaling.
constexpr int PieceSourceColumns = 512;
constexpr int FewestPieceColumns = 64;

// The library reckons the offsets of rows in int: a picture of more bytes than that it
// cannot take.
bool WithinLibrary(int64_t rows, size_t row_bytes) {
  return rows >= 0 && static_cast<uint64_t>(rows) * row_bytes <= static_cast<uint64_t>(INT_MAX);
}

int ColumnPieces(int source_width, int target_width) {
  const int wanted = (source_width + PieceSourceColumns - 1) / PieceSourceColumns;
  return std::max(1, std::min(wanted, target_width / FewestPieceColumns));
}

// One band of the target's rows, from `first` to `end`, as part of the whole: `rows` are
// the source rows from `from` up to `to` (SourceRowsOf), so that the bands together are the
// picture scaled in one piece.
bool ResampleBand(const uint8_t* rows, int source_width, int source_height, int channels, uint8_t* target,
                  int target_width, int target_height, stbir_filter filter, int first, int end, int from,
                  int to) {
  const float x_scale = Scale(target_width, source_width);
  const float y_scale = Scale(target_height, source_height);
  const size_t pixel = static_cast<size_t>(channels);
  const size_t source_row = static_cast<size_t>(source_width) * pixel;
  const size_t target_row = static_cast<size_t>(target_width) * pixel;
  if (!WithinLibrary(end - first, target_row) || !WithinLibrary(to - from, source_row)) return false;
  uint8_t* band = target + static_cast<size_t>(first) * target_row;
  const int pieces = ColumnPieces(source_width, target_width);
  for (int piece = 0; piece < pieces; ++piece) {
    const int first_column = static_cast<int>(int64_t{target_width} * piece / pieces);
    const int end_column = static_cast<int>(int64_t{target_width} * (piece + 1) / pieces);
    int from_column = 0;
    int to_column = 0;
    SourceSpanOf(source_width, target_width, first_column, end_column, from_column, to_column);
    try {
      if (stbir_resize_subpixel(rows + static_cast<size_t>(from_column) * pixel, to_column - from_column,
                                to - from, static_cast<int>(source_row), band + static_cast<size_t>(first_column) * pixel,
                                end_column - first_column, end - first, static_cast<int>(target_row),
                                STBIR_TYPE_UINT8, channels, channels == 4 ? 3 : STBIR_ALPHA_CHANNEL_NONE, 0,
                                STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, filter, filter, STBIR_COLORSPACE_SRGB, nullptr,
                                x_scale, y_scale,
                                static_cast<float>(first_column) - static_cast<float>(from_column) * x_scale,
                                static_cast<float>(first) - static_cast<float>(from) * y_scale) == 0) {
        return false;
      }
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  return true;
}

unsigned BandThreads() { return std::min(std::max(std::thread::hardware_concurrency(), 1U), static_cast<unsigned>(Bands)); }

}  // namespace

int ResampleBands(int source_width, int source_height, int channels, int target_height) {
  const size_t source_pixels = static_cast<size_t>(source_width) * static_cast<size_t>(source_height);
  if (source_pixels < BandedPixels || target_height < Bands * FewestBandRows) return 1;
  const size_t row_bytes = static_cast<size_t>(source_width) * static_cast<size_t>(std::max(channels, 1));
  const int band_rows = static_cast<int>(std::max<size_t>(FewestBandSourceRows, BandBytes / row_bytes));
  const int wanted = (source_height + band_rows - 1) / band_rows;
  return std::max(Bands, std::min(wanted, target_height / FewestStreamedBandRows));
}

namespace {

stbir_filter FilterFor(ResampleKernel kernel, int source_width, int source_height, int target_width,
                       int target_height) {
  return FilterOf(kernel, target_width > source_width || target_height > source_height);
}

// Three or four components (the fourth alpha, by which the others are weighted), in linear
// light; a large picture in bands, on threads of their own.
bool ResampleComponents(const uint8_t* source, int source_width, int source_height, int channels, uint8_t* target,
                        int target_width, int target_height, ResampleKernel kernel) {
  const stbir_filter filter = FilterFor(kernel, source_width, source_height, target_width, target_height);
  const int bands = ResampleBands(source_width, source_height, channels, target_height);
  if (bands == 1) {
    const size_t pixel = static_cast<size_t>(channels);
    if (!WithinLibrary(source_height, pixel * static_cast<size_t>(source_width)) ||
        !WithinLibrary(target_height, pixel * static_cast<size_t>(target_width))) {
      return false;
    }
    try {
      return stbir_resize_uint8_generic(source, source_width, source_height, 0, target, target_width,
                                        target_height, 0, channels, channels == 4 ? 3 : STBIR_ALPHA_CHANNEL_NONE, 0,
                                        STBIR_EDGE_CLAMP, filter, STBIR_COLORSPACE_SRGB, nullptr) != 0;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  const size_t row_bytes = static_cast<size_t>(source_width) * static_cast<size_t>(channels);
  std::atomic<int> next_band{0};
  std::atomic<bool> failed{false};
  const auto resample_bands = [&] {
    for (int band = next_band++; band < bands && !failed; band = next_band++) {
      const int first = static_cast<int>(int64_t{target_height} * band / bands);
      const int end = static_cast<int>(int64_t{target_height} * (band + 1) / bands);
      int from = 0;
      int to = 0;
      SourceRowsOf(source_height, target_height, first, end, from, to);
      if (!ResampleBand(source + static_cast<size_t>(from) * row_bytes, source_width, source_height, channels,
                        target, target_width, target_height, filter, first, end, from, to)) {
        failed = true;
      }
    }
  };
  std::vector<std::thread> threads;
  try {
    for (unsigned helper = 1; helper < BandThreads(); ++helper) threads.emplace_back(resample_bands);
  } catch (const std::system_error&) {
    // No more threads to be had: those there are do the bands.
  }
  resample_bands();
  for (std::thread& thread : threads) thread.join();
  return !failed;
}

}  // namespace

StreamedResample::StreamedResample(int source_width, int source_height, int channels, uint8_t* target,
                                   int target_width, int target_height, ResampleKernel kernel)
    : source_width_(source_width),
      source_height_(source_height),
      channels_(channels),
      target_(target),
      target_width_(target_width),
      target_height_(target_height),
      filter_(FilterFor(kernel, source_width, source_height, target_width, target_height)),
      bands_(ResampleBands(source_width, source_height, channels, target_height)),
      threads_(BandThreads()) {}

StreamedResample::~StreamedResample() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

size_t StreamedResample::RowBytes() const {
  return static_cast<size_t>(source_width_) * static_cast<size_t>(channels_);
}

void StreamedResample::OpenBandsReaching(int row) {
  while (next_band_ < bands_) {
    auto band = std::make_unique<Band>();
    band->first = static_cast<int>(int64_t{target_height_} * next_band_ / bands_);
    band->end = static_cast<int>(int64_t{target_height_} * (next_band_ + 1) / bands_);
    SourceRowsOf(source_height_, target_height_, band->first, band->end, band->from, band->to);
    if (band->from > row) return;
    band->rows.assign(RowBytes() * static_cast<size_t>(band->to - band->from), 0);
    open_.push_back(std::move(band));
    ++next_band_;
  }
}

void StreamedResample::CloseBandsBefore(int row) {
  while (!open_.empty() && open_.front()->to <= row) {
    std::unique_ptr<Band> band = std::move(open_.front());
    open_.pop_front();
    Dispatch(std::move(band));
  }
}

void StreamedResample::Put(int row, int column, const uint8_t* pixels, int count) {
  if (row < 0 || row >= source_height_ || column < 0 || column >= source_width_ || count <= 0) return;
  count = std::min(count, source_width_ - column);
  CloseBandsBefore(row);
  OpenBandsReaching(row);
  const size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(channels_);
  for (const std::unique_ptr<Band>& band : open_) {
    if (row < band->from || row >= band->to) continue;
    std::memcpy(band->rows.data() + RowBytes() * static_cast<size_t>(row - band->from) +
                    static_cast<size_t>(column) * static_cast<size_t>(channels_),
                pixels, bytes);
  }
}

void StreamedResample::Run(const Band& band) {
  if (!ResampleBand(band.rows.data(), source_width_, source_height_, channels_, target_, target_width_,
                    target_height_, static_cast<stbir_filter>(filter_), band.first, band.end, band.from, band.to)) {
    failed_ = true;
  }
}

void StreamedResample::Dispatch(std::unique_ptr<Band> band) {
  if (threads_ <= 1) {
    Run(*band);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // No more bands waiting or under way than there are threads: each holds its rows.
  done_.wait(lock, [&] { return in_flight_ < static_cast<int>(threads_); });
  if (workers_.size() < threads_) {
    try {
      workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      if (workers_.empty()) {
        lock.unlock();
        Run(*band);
        return;
      }
    }
  }
  queue_.push_back(std::move(band));
  ++in_flight_;
  lock.unlock();
  wake_.notify_one();
}

void StreamedResample::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;
    std::unique_ptr<Band> band = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    Run(*band);
    band.reset();
    lock.lock();
    --in_flight_;
    done_.notify_all();
  }
}

bool StreamedResample::Finish() {
  OpenBandsReaching(source_height_);
  CloseBandsBefore(source_height_ + 1);
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return in_flight_ == 0; });
  return !failed_;
}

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
