// Resampling a picture to another size: the one scaler of the program. Colours go through
// stb_image_resize (Debian's libstb-dev) in linear light, with alpha weighting; colour
// numbers and pixel art go by nearest neighbour, which only picks source pixels.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace murv {

// The kernels the command line offers: nearest neighbour, and stb_image_resize's box,
// triangle (linear), cubic B-spline, Mitchell-Netravali (B = C = 1/3) and Catmull-Rom.
enum class ResampleKernel : uint8_t { Automatic, Nearest, Box, Linear, Cubic, Mitchell, CatmullRom };

// Four bytes a pixel (red, green, blue, alpha; sRGB), rows without padding, resampled to
// `target_width` x `target_height` in linear light. False when memory runs out.
bool ResampleRgba(const uint8_t* source, int source_width, int source_height, uint8_t* target,
                  int target_width, int target_height, ResampleKernel kernel);

// The same for three bytes a pixel (red, green, blue), a picture without transparency.
bool ResampleRgb(const uint8_t* source, int source_width, int source_height, uint8_t* target,
                 int target_width, int target_height, ResampleKernel kernel);

// The bands of target rows a picture is scaled in (1: in one piece); they depend on the
// sizes alone.
int ResampleBands(int source_width, int source_height, int channels, int target_height);

// A picture of three or four components (as ResampleRgb, ResampleRgba) scaled while its rows
// arrive, from the first to the last: each band of target rows is scaled, on a thread of
// its own, as soon as the source rows it samples are in, and only those bands' rows are
// held. The result is that of the whole picture scaled at once.
class StreamedResample {
 public:
  StreamedResample(int source_width, int source_height, int channels, uint8_t* target, int target_width,
                   int target_height, ResampleKernel kernel);
  ~StreamedResample();
  StreamedResample(const StreamedResample&) = delete;
  StreamedResample& operator=(const StreamedResample&) = delete;

  // `count` pixels of source row `row` from `column` on (both from 0). Rows come in order;
  // pixels of a row that never come are black. Throws std::bad_alloc.
  void Put(int row, int column, const uint8_t* pixels, int count);
  // The bands still open are scaled and all are waited for; false when memory ran out.
  bool Finish();

 private:
  struct Band {
    int first = 0;  // target rows
    int end = 0;
    int from = 0;  // the source rows it samples
    int to = 0;
    std::vector<uint8_t> rows;
  };
  size_t RowBytes() const;
  void OpenBandsReaching(int row);
  void CloseBandsBefore(int row);
  void Dispatch(std::unique_ptr<Band> band);
  void Run(const Band& band);
  void Work();

  const int source_width_;
  const int source_height_;
  const int channels_;
  uint8_t* const target_;
  const int target_width_;
  const int target_height_;
  const int filter_;
  const int bands_;
  const unsigned threads_;
  int next_band_ = 0;
  std::deque<std::unique_ptr<Band>> open_;  // bands whose rows are coming in
  std::mutex mutex_;
  std::condition_variable wake_;  // a band waits, or the end
  std::condition_variable done_;  // a band is done
  std::deque<std::unique_ptr<Band>> queue_;
  int in_flight_ = 0;  // bands waiting or under way
  bool stopping_ = false;
  std::atomic<bool> failed_{false};
  std::vector<std::thread> workers_;
};

// `bytes_per_pixel` bytes a pixel, each target pixel the source pixel its centre falls in.
void ResampleNearest(const uint8_t* source, int source_width, int source_height,
                     int bytes_per_pixel, uint8_t* target, int target_width, int target_height);

}  // namespace murv
