#include "formats/geometry/resample.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace murv::testing {
namespace {

// A picture of noise with a few sharp edges, so that a band seam or a row in the wrong
// place shows.
std::vector<uint8_t> Noise(int width, int height, int channels) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * channels);
  uint32_t state = 12345;
  for (size_t index = 0; index < pixels.size(); ++index) {
    state = state * 1664525u + 1013904223u;
    const size_t pixel = index / channels;
    const bool edge = (pixel / width) % 97 < 3;
    pixels[index] = edge ? 255 : static_cast<uint8_t>(state >> 24);
  }
  return pixels;
}

struct StreamCase {
  int source_width;
  int source_height;
  int target_width;
  int target_height;
  int pieces;  // each row comes in this many pieces
};

// The rows handed over one by one come out as the whole picture scaled at once: shrunk
// hard (many bands of few target rows, kernels reaching over several bands), a little,
// and enlarged.
TEST(StreamedResample, GivesTheWholePictureScaledAtOnce) {
  const StreamCase cases[] = {
      {2400, 1800, 256, 192, 1},
      {1920, 1080, 1024, 576, 3},
      {1100, 1000, 1500, 1364, 1},
  };
  for (const StreamCase& test : cases) {
    SCOPED_TRACE(::testing::Message() << test.source_width << "x" << test.source_height << " to "
                                      << test.target_width << "x" << test.target_height);
    const std::vector<uint8_t> source = Noise(test.source_width, test.source_height, 3);
    const size_t target_bytes = static_cast<size_t>(test.target_width) * test.target_height * 3;
    std::vector<uint8_t> whole(target_bytes);
    ASSERT_TRUE(ResampleRgb(source.data(), test.source_width, test.source_height, whole.data(),
                            test.target_width, test.target_height, ResampleKernel::Automatic));
    EXPECT_GT(ResampleBands(test.source_width, test.source_height, 3, test.target_height), 1);
    std::vector<uint8_t> streamed(target_bytes, 7);
    StreamedResample resample(test.source_width, test.source_height, 3, streamed.data(),
                              test.target_width, test.target_height, ResampleKernel::Automatic);
    const int piece = (test.source_width + test.pieces - 1) / test.pieces;
    for (int row = 0; row < test.source_height; ++row) {
      for (int column = 0; column < test.source_width; column += piece) {
        resample.Put(row, column,
                     source.data() + (static_cast<size_t>(row) * test.source_width + column) * 3,
                     std::min(piece, test.source_width - column));
      }
    }
    ASSERT_TRUE(resample.Finish());
    EXPECT_EQ(streamed, whole);
  }
}

// Rows that never come (a file broken half-way) are black, as in a picture held whole.
TEST(StreamedResample, RowsThatNeverComeAreBlack) {
  const int width = 1600;
  const int height = 1200;
  std::vector<uint8_t> source = Noise(width, height, 3);
  std::fill(source.begin() + static_cast<ptrdiff_t>(source.size() / 2), source.end(), 0);
  std::vector<uint8_t> whole(200 * 150 * 3);
  ASSERT_TRUE(
      ResampleRgb(source.data(), width, height, whole.data(), 200, 150, ResampleKernel::Automatic));
  std::vector<uint8_t> streamed(whole.size());
  StreamedResample resample(width, height, 3, streamed.data(), 200, 150, ResampleKernel::Automatic);
  for (int row = 0; row < height / 2; ++row)
    resample.Put(row, 0, source.data() + static_cast<size_t>(row) * width * 3, width);
  ASSERT_TRUE(resample.Finish());
  EXPECT_EQ(streamed, whole);
}

}  // namespace
}  // namespace murv::testing

namespace murv::testing {
namespace {

// A target of more bytes than the library reckons with is refused before it is touched
// (the run then says it ran out of memory), not written past.
TEST(Resample, RefusesMoreBytesThanTheLibraryTakes) {
  const std::vector<uint8_t> source(3 * 4, 128);
  std::vector<uint8_t> target(3);
  EXPECT_FALSE(ResampleRgb(source.data(), 2, 2, target.data(), 40000, 30000, ResampleKernel::Mitchell));
  EXPECT_EQ(target, std::vector<uint8_t>(3, 0));
}

}  // namespace
}  // namespace murv::testing
