#include "formats/png/png_writer.h"

#include <gtest/gtest.h>

#include "formats/png/png_decoding.h"
#include "pcx_fixtures.h"
#include "test_support.h"

namespace murv {
namespace {

using testing::Bytes;

// An 8-bit PCX of the colour numbers given (all below 0xC0, so each is one packet), its
// palette entry n being (n, 2n, 255 - n).
Bytes PcxOf(int width, int height, const std::vector<uint8_t>& colours) {
  testing::PcxFixture fixture = testing::EightBitPcx(width, height, colours);
  for (int colour = 0; colour < 256; ++colour) {
    fixture.trailing_palette[3 * colour + 1] = static_cast<uint8_t>(2 * colour);
    fixture.trailing_palette[3 * colour + 2] = static_cast<uint8_t>(255 - colour);
  }
  return fixture.Bytes();
}

struct Written {
  int exit_code = -1;
  int bit_depth = 0;
  WholePicture picture;
};

Written ConvertToPng(const Bytes& pcx, const std::string& region) {
  testing::MemoryRun run("PNG\r" + region + "OUT.PNG\rEINDE\r");
  run.files.Put("IN.PCX", pcx);
  Written written;
  written.exit_code = run.Run({"IN.PCX"});
  const std::vector<uint8_t>* png = run.files.Get("OUT.PNG");
  if (png == nullptr || png->size() < 25) return written;
  written.bit_depth = (*png)[24];
  std::string reason;
  EXPECT_EQ(DecodePngBytes(png->data(), png->size(), written.picture, reason), DecodeStatus::Done)
      << reason;
  return written;
}

TEST(PngWriter, TheSmallestDepthHoldsTheColourNumbersAsTheyAre) {
  struct Case {
    std::vector<uint8_t> colours;  // four pixels, two rows of two
    int bit_depth;
  };
  const Case cases[] = {
      {{0, 1, 1, 0}, 1}, {{3, 0, 2, 1}, 2}, {{15, 4, 0, 9}, 4}, {{190, 16, 0, 191}, 8},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.bit_depth);
    // Colours 0 and 1 alone are a monochrome picture: the inverse question comes too.
    const Written written =
        ConvertToPng(PcxOf(2, 2, test.colours), test.bit_depth == 1 ? "\r\r\r\r\r" : "\r\r\r\r");
    ASSERT_EQ(written.exit_code, 0);
    EXPECT_EQ(written.bit_depth, test.bit_depth);
    ASSERT_TRUE(written.picture.indexed);
    EXPECT_EQ(written.picture.width, 2);
    EXPECT_EQ(written.picture.height, 2);
    EXPECT_EQ(written.picture.pixels, test.colours);
    int highest = *std::max_element(test.colours.begin(), test.colours.end());
    ASSERT_EQ(written.picture.palette.size(), static_cast<size_t>(highest + 1));
    for (int colour = 0; colour <= highest; ++colour) {
      EXPECT_EQ(written.picture.palette[colour],
                (ColourValue{static_cast<uint8_t>(colour), static_cast<uint8_t>(2 * colour),
                             static_cast<uint8_t>(255 - colour)}));
    }
  }
}

TEST(PngWriter, ARegionPastThePictureIsColourZeroThere) {
  // Columns 2 to 4 and rows 2 to 3 of a 3 x 2 picture.
  const Written written = ConvertToPng(PcxOf(3, 2, {1, 2, 3, 4, 5, 6}), "2\r4\r2\r3\r");
  ASSERT_EQ(written.exit_code, 0);
  EXPECT_EQ(written.picture.width, 3);
  EXPECT_EQ(written.picture.height, 2);
  EXPECT_EQ(written.picture.pixels, (std::vector<uint8_t>{5, 6, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace murv
