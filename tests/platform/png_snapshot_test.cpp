#include "platform/png_snapshot.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace murv {
namespace {

// Planar memory written as a PNG straight from its planes gives the very file its pixel
// values give, at every bit depth the largest value calls for.
TEST(PngSnapshot, PlanarRowsGiveTheFileOfTheirPixelValues) {
  struct Case {
    const char* name;
    int width;
    int height;
    uint8_t largest;
  };
  // 648 columns: 81 plane bytes a row, so the memory does not end on a whole word.
  const Case cases[] = {{"black", 640, 480, 0}, {"two colours", 640, 480, 1}, {"four", 648, 7, 3},
                        {"eight", 640, 480, 7}, {"sixteen", 648, 7, 15}, {"highest last", 648, 7, 12}};
  std::array<Rgb, 256> colours{};
  for (int value = 0; value < 256; ++value) {
    colours[value] = {static_cast<uint8_t>(value * 16), static_cast<uint8_t>(255 - value), static_cast<uint8_t>(value)};
  }
  const std::string directory = testing::MakeTemporaryDirectory();
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EmulatedVga vga;
    vga.SetMode({2, test.width, test.height, 16, MemoryLayout::Planar, {}});
    uint32_t random = 12345;
    for (int y = 0; y < test.height; ++y) {
      for (int x = 0; x < test.width; ++x) {
        random = random * 1103515245u + 12345u;
        vga.PlotPixel(x, y, static_cast<uint8_t>((random >> 16) % (test.largest + 1u) % 12u));
      }
    }
    // The largest value once, in the last pixel or in a pixel of its own.
    if (std::string(test.name) == "highest last") {
      vga.PlotPixel(test.width - 1, test.height - 1, test.largest);
    } else {
      vga.PlotPixel(test.width / 3, test.height / 2, test.largest);
    }
    const std::string planar = directory + "/planar.png";
    const std::string values = directory + "/values.png";
    ASSERT_TRUE(WritePlanarPng(planar, test.width, test.height,
                               {vga.PlaneMemory(0), vga.PlaneMemory(1), vga.PlaneMemory(2), vga.PlaneMemory(3)},
                               colours));
    ASSERT_TRUE(WritePng(values, test.width, test.height, vga.PixelValues().data(), colours));
    EXPECT_EQ(testing::ReadFile(planar), testing::ReadFile(values));
  }
}

}  // namespace
}  // namespace murv
