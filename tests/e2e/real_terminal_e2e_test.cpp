// TERM in a real terminal emulator: xterm as a VT340, and kitty, on a virtual X display
// answer the program's queries themselves, and the picture must be on their screen.
// Skipped where the terminal, Xvfb or ImageMagick are not installed (or kitty finds no
// OpenGL).
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace murv {
namespace {

TEST(RealTerminal, XtermShowsTheTermPicture) {
  for (const char* tool : {"xvfb-run", "xterm", "convert", "import"}) {
    if (!testing::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const std::string directory = testing::MakeTemporaryDirectory();
  ASSERT_EQ(testing::RunShell("cd '" + directory + "' && convert -size 64x64 xc:red red.png"), 0);
  // murv in xterm; once it is done the screen is taken (waiting at most 20 seconds).
  const std::string inside = "'" + std::string(MURV_BINARY_DIR) + "/murv' -d TERM --cells 10x5 red.png\n"
                             "touch done\nsleep 20\n";
  const std::string outside =
      "xterm -ti vt340 -geometry 80x24+0+0 -e sh ./inside.sh &\n"
      "for i in $(seq 200); do [ -f done ] && break; sleep 0.1; done\n"
      "sleep 1\nimport -window root shot.png\nkill $! 2>/dev/null\nexit 0\n";
  testing::WriteFile(directory + "/inside.sh", testing::Bytes(inside.begin(), inside.end()));
  testing::WriteFile(directory + "/outside.sh", testing::Bytes(outside.begin(), outside.end()));
  ASSERT_EQ(testing::RunShell("cd '" + directory + "' && xvfb-run -a -s '-screen 0 640x480x24' sh ./outside.sh "
                              ">/dev/null 2>&1"), 0);
  std::string red;
  ASSERT_EQ(testing::RunShell("cd '" + directory + "' && test -f done && convert shot.png -fill black +opaque red "
                              "-fill white -opaque red -format '%[fx:mean*w*h]' info:", &red), 0);
  testing::RunShell("rm -rf '" + directory + "'");
  // The picture fills about 10 x 5 cells of xterm's 6 x 13 pixels: some 60 x 60 red pixels.
  EXPECT_GT(std::stod(red), 1500) << red;
}

// Kitty gets kitty's picture, and its transparent pixels show kitty's own background
// (white here): a picture of which the left half is transparent and the right half red.
TEST(RealTerminal, KittyShowsTheTermPictureOnItsBackground) {
  for (const char* tool : {"xvfb-run", "kitty", "convert", "import"}) {
    if (!testing::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const std::string directory = testing::MakeTemporaryDirectory();
  ASSERT_EQ(testing::RunShell("cd '" + directory + "' && convert -size 64x64 xc:none -fill red "
                              "-draw 'rectangle 32,0 63,63' half.png"), 0);
  const std::string inside = "'" + std::string(MURV_BINARY_DIR) + "/murv' -d TERM --cells 10x5 half.png\n"
                             "touch done\nsleep 20\n";
  const std::string outside =
      "kitty --config NONE -o background=white -o foreground=white -o cursor=white "
      "-o initial_window_width=640 -o initial_window_height=400 sh ./inside.sh &\n"
      "for i in $(seq 200); do [ -f done ] && break; sleep 0.1; done\n"
      "sleep 1\nimport -window root -crop 640x400+0+0 shot.png\nkill $! 2>/dev/null\nexit 0\n";
  testing::WriteFile(directory + "/inside.sh", testing::Bytes(inside.begin(), inside.end()));
  testing::WriteFile(directory + "/outside.sh", testing::Bytes(outside.begin(), outside.end()));
  ASSERT_EQ(testing::RunShell("cd '" + directory + "' && xvfb-run -a -s '-screen 0 640x480x24' sh ./outside.sh "
                              ">/dev/null 2>&1"), 0);
  if (!testing::FileExists(directory + "/done")) {
    testing::RunShell("rm -rf '" + directory + "'");
    GTEST_SKIP() << "kitty does not start here";
  }
  std::string red;
  std::string black;
  ASSERT_EQ(testing::RunShell("cd '" + directory + "' && convert shot.png -fill black +opaque red -fill white -opaque red "
                              "-format '%[fx:mean*w*h]' info:", &red), 0);
  ASSERT_EQ(testing::RunShell("cd '" + directory + "' && convert shot.png -fill white +opaque black "
                              "-format '%[fx:(1-mean)*w*h]' info:", &black), 0);
  testing::RunShell("rm -rf '" + directory + "'");
  // The red half fills some 5 x 5 cells; the other half shows white, not black.
  EXPECT_GT(std::stod(red), 1000) << red;
  EXPECT_LT(std::stod(black), 100) << black;
}

}  // namespace
}  // namespace murv
