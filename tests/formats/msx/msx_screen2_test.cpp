// Screens 2 and 4: segments of two colours, stored and read back.
#include "formats/msx/msx_screen2.h"

#include <gtest/gtest.h>

#include <vector>

namespace murv::testing {
namespace {

// What the memory image holds for the segment at a column and row: pattern and colour.
std::pair<uint8_t, uint8_t> Segment(const std::vector<uint8_t>& memory, int column, int row) {
  const int offset = (row / 64) * 0x800 + ((row / 8 % 8) * 32 + column / 8) * 8 + row % 8;
  return {memory[offset], memory[0x2000 + offset]};
}

TEST(TmsPicture, TwoColoursASegmentAreStoredExactlyAndReadBack) {
  const TmsColours& colours = DefaultTmsColours();
  // Each segment two of the fifteen colours, in a pattern of its own; row by row others.
  std::vector<SignedRgb> pixels(TmsColumns * TmsRows);
  std::vector<uint8_t> wanted(pixels.size());
  for (int row = 0; row < TmsRows; ++row) {
    for (int column = 0; column < TmsColumns; ++column) {
      const int segment = row * 32 + column / 8;
      const int one = 1 + segment % 15, other = 1 + (segment / 15 + 3) % 15;
      const bool first = ((segment * 37) >> (column % 8)) & 1;
      const int colour = first ? one : other;
      wanted[row * TmsColumns + column] = static_cast<uint8_t>(colour);
      pixels[row * TmsColumns + column] = colours[colour];
    }
  }
  for (DitherMethod method : {DitherMethod::None, DitherMethod::FloydSteinberg,
                              DitherMethod::Bayer4, DitherMethod::Ordered}) {
    SCOPED_TRACE(static_cast<int>(method));
    const std::vector<uint8_t> memory =
        EncodeTmsPicture(pixels, colours.data() + 1, 1, 15, method, MsxMode::Screen2);
    ASSERT_EQ(memory.size(), 0x3800u);
    EXPECT_EQ(memory[0x1800], 0);
    EXPECT_EQ(memory[0x1900], 0);  // the second third's names start again
    EXPECT_EQ(memory[0x18FF], 255);
    EXPECT_EQ(memory[0x1B00], 0xD0);  // no sprites
    EXPECT_EQ(DecodeTmsPicture(memory), wanted);
  }
  // A segment of one colour and one of black and white, as bytes.
  std::vector<SignedRgb> plain(TmsColumns * TmsRows, colours[4]);
  for (int column = 8; column < 16; ++column) plain[column] = colours[column % 2 == 0 ? 15 : 1];
  const std::vector<uint8_t> memory =
      EncodeTmsPicture(plain, colours.data() + 1, 1, 15, DitherMethod::None, MsxMode::Screen2);
  const auto [pattern, colour] = Segment(memory, 8, 0);
  EXPECT_TRUE((pattern == 0xAA && colour == 0xF1) || (pattern == 0x55 && colour == 0x1F))
      << int(pattern) << " " << int(colour);
  const std::vector<uint8_t> decoded = DecodeTmsPicture(memory);
  EXPECT_EQ(std::vector<uint8_t>(decoded.begin(), decoded.begin() + 8), std::vector<uint8_t>(8, 4));
}

TEST(TmsPicture, Screen4EndsItsSpritesWhereMode2KeepsThem) {
  const std::vector<SignedRgb> pixels(TmsColumns * TmsRows, SignedRgb{255, 255, 255});
  std::array<SignedRgb, 16> shown{};
  shown[15] = {255, 255, 255};
  const std::vector<uint8_t> memory =
      EncodeTmsPicture(pixels, shown.data(), 0, 16, DitherMethod::None, MsxMode::Screen4);
  EXPECT_EQ(memory[0x1E00], 0xD8);
  EXPECT_EQ(DecodeTmsPicture(memory), std::vector<uint8_t>(pixels.size(), 15));
}

TEST(TmsPicture, TablesByName) {
  TmsColours colours;
  for (const char* name : {"openmsx", "tms9918a", "toshiba", "msx2"})
    EXPECT_TRUE(TmsPaletteNamed(name, colours)) << name;
  EXPECT_FALSE(TmsPaletteNamed("vga", colours));
  EXPECT_EQ(TmsPaletteNames(), "openmsx, tms9918a, toshiba, msx2");
}

}  // namespace
}  // namespace murv::testing
