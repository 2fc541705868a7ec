#include "platform/terminal_image.h"

#include <gtest/gtest.h>

#include "driver/terminal_image_coder.h"
#include "platform/png_snapshot.h"
#include "platform/terminal_presenter.h"
#include "../png_support.h"
#include "../test_support.h"

namespace murv {
namespace {

ScaledImage ScaleToFit(const Frame& frame, int target_width, int target_height) {
  ScriptedConsole console;
  return MakeTerminalImageCoder(console)->ScaleToFit(frame, target_width, target_height);
}

std::string EncodeSixel(const ScaledImage& image, int first_row, int end_row, int registers) {
  ScriptedConsole console;
  return MakeTerminalImageCoder(console)->EncodeSixel(image, first_row, end_row, registers);
}

Frame Checkerboard(int width, int height) {
  Frame frame;
  frame.width = width;
  frame.height = height;
  frame.display_height = DisplayHeight(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      frame.pixels.push_back((x + y) % 2 ? Rgb{255, 255, 255} : Rgb{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0});
    }
  }
  return frame;
}

TEST(TerminalImage, ScalesByTheLargestWholeFactorThatFits) {
  struct Case {
    int width, height, target_width, target_height;
    int up, down, scaled_width, scaled_height;
  };
  const Case cases[] = {
      {320, 200, 1280, 1000, 4, 1, 1280, 800},  {320, 200, 1279, 1000, 3, 1, 960, 600},
      {320, 200, 320, 200, 1, 1, 320, 200},     {640, 480, 480, 312, 1, 2, 320, 240},
      {640, 200, 1280, 1000, 2, 1, 1280, 960},  // shown at 4:3
      {720, 348, 800, 600, 1, 1, 720, 540},     {1024, 768, 160, 96, 1, 8, 128, 96},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::to_string(test.width) + "x" + std::to_string(test.height) + " in " +
                 std::to_string(test.target_width) + "x" + std::to_string(test.target_height));
    Frame frame;
    frame.width = test.width;
    frame.height = test.height;
    frame.display_height = DisplayHeight(test.width, test.height);
    frame.pixels.assign(static_cast<size_t>(test.width) * test.height, Rgb{});
    ScaledImage image = ScaleToFit(frame, test.target_width, test.target_height);
    EXPECT_EQ(image.up, test.up);
    EXPECT_EQ(image.down, test.down);
    EXPECT_EQ(image.width, test.scaled_width);
    EXPECT_EQ(image.height, test.scaled_height);
    EXPECT_LE(image.width, std::max(test.target_width, 1));
  }
}

TEST(TerminalImage, EnlargedPixelsAreBlocksAndReducedOnesAverages) {
  Frame frame = Checkerboard(2, 2);
  ScaledImage up = ScaleToFit(frame, 6, 7);
  ASSERT_EQ(up.up, 3);
  EXPECT_EQ(up.pixels[0], (Rgb{0, 0, 0}));
  EXPECT_EQ(up.pixels[2], (Rgb{0, 0, 0}));
  EXPECT_EQ(up.pixels[3], (Rgb{255, 255, 255}));
  EXPECT_EQ(up.pixels[3 * 6 + 3], (Rgb{1, 1, 0}));

  ScaledImage down = ScaleToFit(Checkerboard(4, 2), 2, 1);
  ASSERT_EQ(down.down, 2);
  ASSERT_EQ(down.width, 2);
  // Black, white, white and (1, 1, 0), averaged in linear light.
  EXPECT_EQ(down.pixels[0], (Rgb{188, 188, 188}));
}

TEST(TerminalImage, ChangedRowsMapToTheOutputRowsThatShowThem) {
  Frame frame = Checkerboard(640, 200);  // shown 480 high
  ScaledImage image = ScaleToFit(frame, 1280, 960);
  ASSERT_EQ(image.up, 2);
  int first = 0, last = 0;
  OutputRowsOf(frame, image, 0, 0, first, last);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 4);  // 960 rows for 200: the centres of rows 0 to 4 fall in row 0
  OutputRowsOf(frame, image, 199, 199, first, last);
  EXPECT_EQ(last, 959);
  EXPECT_LE(first, 959 - 3);
  // Every output row is in the range of the frame row it shows, and only there.
  for (int frame_row : {0, 1, 57, 100, 198, 199}) {
    OutputRowsOf(frame, image, frame_row, frame_row, first, last);
    for (int output_row = 0; output_row < image.height; ++output_row) {
      const bool shown = FrameRowOf(frame, image, output_row) == frame_row;
      ASSERT_EQ(shown, output_row >= first && output_row <= last) << frame_row << " " << output_row;
    }
  }
}

TEST(TerminalImage, SixelOutputDecodesToThePicture) {
  if (!testing::HaveTool("sixel2png")) GTEST_SKIP() << "sixel2png (libsixel-bin) is not installed";
  Frame frame = Checkerboard(13, 9);
  frame.pixels[5] = {10, 200, 30};
  ScaledImage image = ScaleToFit(frame, 26, 18);
  const std::string directory = testing::MakeTemporaryDirectory();
  std::string sixel = EncodeSixel(image, 0, image.height, 256);
  testing::WriteFile(directory + "/image.six", testing::Bytes(sixel.begin(), sixel.end()));
  ASSERT_EQ(testing::RunShell("sixel2png -i " + directory + "/image.six -o " + directory + "/image.png"), 0);
  std::optional<testing::RgbPicture> decoded = testing::ReadPng(directory + "/image.png");
  ASSERT_TRUE(decoded.has_value());
  ASSERT_EQ(decoded->width, image.width);
  ASSERT_EQ(decoded->height, image.height);
  auto percent = [](uint8_t value) { return (value * 100 + 127) / 255; };
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // Sixel colours are percentages: compare at that precision.
      Rgb expected = image.pixels[static_cast<size_t>(y) * image.width + x];
      Rgb got = decoded->At(x, y);
      ASSERT_EQ(percent(got.red), percent(expected.red)) << x << "," << y;
      ASSERT_EQ(percent(got.green), percent(expected.green)) << x << "," << y;
      ASSERT_EQ(percent(got.blue), percent(expected.blue)) << x << "," << y;
    }
  }
}

TEST(TerminalImage, SixelWithFewRegistersDefinesNoMoreColours) {
  ScaledImage image;
  image.width = 4;
  image.height = 1;
  image.pixels = {{0, 0, 0}, {0, 0, 0}, {255, 255, 255}, {250, 250, 250}};
  // Two registers: black, and one light colour for both the white and the grey.
  std::string sixel = EncodeSixel(image, 0, 1, 2);
  EXPECT_EQ(sixel.find("#2;"), std::string::npos) << sixel;
  const size_t black = sixel.find(";2;0;0;0\r\n");
  ASSERT_NE(black, std::string::npos) << sixel;
  const std::string number = sixel.substr(black - 1, 1);
  const std::string light = number == "0" ? "1" : "0";
  EXPECT_NE(sixel.find("#" + number + "!2@!2?$\r\n"), std::string::npos) << sixel;
  EXPECT_NE(sixel.find("#" + light + "!2?!2@$\r\n"), std::string::npos) << sixel;
}

TEST(TerminalImage, HalfBlocksPutTwoPixelsInACell) {
  ScaledImage image;
  image.width = 2;
  image.height = 3;
  image.pixels = {{1, 2, 3}, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {10, 11, 12}};
  EXPECT_EQ(EncodeHalfBlocks(image, 0, 2),
            "\033[1;1H\033[38;2;1;2;3m\033[48;2;4;5;6m\u2580\033[48;2;7;8;9m\u2580\033[0m"
            "\033[2;1H\033[38;2;10;11;12m\033[49m\u2580\u2580\033[0m");
  EXPECT_EQ(EncodeHalfBlocks(image, 1, 9), "\033[2;1H\033[38;2;10;11;12m\033[49m\u2580\u2580\033[0m");
}

TEST(TerminalImage, ReadsTheTerminalsAnswers) {
  struct Case {
    const char* name;
    const char* answers;
    bool sixel;
    int registers;
    int largest_width, largest_height;
  };
  const Case cases[] = {
      {"xterm -ti vt340", "\033[?1;0;256S\033[?1;0;256S\033[?2;0;1000;1000S\033[?63;1;2;4;6;9;15;16;22;28c", true,
       256, 1000, 1000},
      {"vt340 keeping 16 registers", "\033[?1;3;0S\033[?1;0;16S\033[?63;1;2;4;6;9;15;16;22;28c", true, 16, 0, 0},
      {"tmux", "\033[?1;2;0S\033[?2;2;0S\033[?62;22c", false, 16, 0, 0},
      {"a 4 as the class is not sixel", "\033[?4;6c", false, 16, 0, 0},
      {"keys typed meanwhile", "ab\033[?64;4c", true, 16, 0, 0},
      {"no answer", "", false, 16, 0, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    TerminalAbilities abilities = ParseTerminalAnswers(test.answers);
    EXPECT_EQ(abilities.sixel, test.sixel);
    EXPECT_EQ(abilities.colour_registers, test.registers);
    EXPECT_EQ(abilities.largest_width, test.largest_width);
    EXPECT_EQ(abilities.largest_height, test.largest_height);
  }
}

// Kitty's and iTerm2's pictures are sent whole once; after that kitty gets only the rows
// that changed, iTerm2 the whole picture, and a picture as shown sends nothing.
TEST(ShownPicture, SendsOnlyWhatChanged) {
  ScaledImage image;
  image.width = 8;
  image.height = 6;
  image.pixels.assign(8 * 6, Rgb{10, 20, 30});
  ScaledImage changed = image;
  for (int x = 0; x < 8; ++x) {
    changed.pixels[2 * 8 + x] = Rgb{255, 0, 0};
    changed.pixels[3 * 8 + x] = Rgb{0, 0, static_cast<uint8_t>(x)};
  }
  const std::string whole = Base64(EncodeRgbPng(8, 6, image.pixels.data()));
  const std::string rows = Base64(EncodeRgbPng(8, 2, changed.pixels.data() + 2 * 8));

  TerminalRoute kitty;
  kitty.protocol = TerminalProtocol::Kitty;
  ShownPicture shown;
  EXPECT_EQ(shown.Update(kitty, image, 10, 20), "\033[2J\033[1;1H\033_Ga=T,f=100,q=2,i=7001,C=1,m=0;" + whole + "\033\\");
  EXPECT_EQ(shown.Update(kitty, image, 10, 20), "");
  EXPECT_EQ(shown.Update(kitty, changed, 10, 20), "\033_Ga=f,r=1,f=100,q=2,i=7001,y=2,X=1,m=0;" + rows + "\033\\");
  // Through tmux, the edit is wrapped like any escape.
  kitty.passthrough = true;
  EXPECT_EQ(shown.Update(kitty, image, 10, 20).rfind("\033Ptmux;\033\033_Ga=f,r=1,f=100,q=2,i=7001,y=2,X=1,", 0), 0u);
  // A cleared screen lost the picture: sent whole again.
  shown.Forget();
  kitty.passthrough = false;
  EXPECT_NE(shown.Update(kitty, image, 10, 20).find("\033_Ga=T,"), std::string::npos);
  // Another size: the screen cleared and the picture sent whole.
  ScaledImage larger = image;
  larger.height = 7;
  larger.pixels.resize(8 * 7);
  EXPECT_EQ(shown.Update(kitty, larger, 10, 20).rfind("\033[2J\033[1;1H\033_Ga=T,", 0), 0u);

  TerminalRoute iterm;
  iterm.protocol = TerminalProtocol::Iterm;
  ShownPicture on_iterm;
  const std::string first = on_iterm.Update(iterm, image, 10, 20);
  EXPECT_EQ(first, "\033[2J\033[1;1H\033]1337;File=inline=1;size=" +
                       std::to_string(EncodeRgbPng(8, 6, image.pixels.data()).size()) +
                       ";width=1;height=1;preserveAspectRatio=1:" + whole + "\a");
  EXPECT_EQ(on_iterm.Update(iterm, image, 10, 20), "");
  const std::string again = on_iterm.Update(iterm, changed, 10, 20);
  EXPECT_EQ(again.rfind("\033[1;1H\033]1337;File=inline=1;", 0), 0u);
  EXPECT_NE(again.find(Base64(EncodeRgbPng(8, 6, changed.pixels.data()))), std::string::npos);
}

}  // namespace
}  // namespace murv
