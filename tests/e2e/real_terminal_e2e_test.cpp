// TERM in a real terminal emulator: xterm as a VT340, and kitty, on a virtual X display
// answer the program's queries themselves, and the picture must be on their screen.
// Skipped where the terminal, Xvfb or ImageMagick are not installed (or kitty finds no
// OpenGL).
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace murv {
namespace {

// Runs `murv -d TERM --cells 10x5 PICTURE` inside `terminal` (a command line that runs
// `sh ./inside.sh`) on a virtual display, and takes the screen as shot.png once murv is
// done (waiting at most 20 seconds). Returns whether murv finished.
bool ShootTerminal(const std::string& directory, const std::string& terminal, const std::string& picture,
                   const std::string& crop) {
  const std::string inside = "'" + std::string(MURV_BINARY_DIR) + "/murv' -d TERM --cells 10x5 " + picture +
                             "\ntouch done\nsleep 20\n";
  const std::string outside = terminal + " sh ./inside.sh &\n"
                              "for i in $(seq 200); do [ -f done ] && break; sleep 0.1; done\n"
                              "sleep 1\nimport -window root " + crop + " shot.png\nkill $! 2>/dev/null\nexit 0\n";
  testing::WriteFile(directory + "/inside.sh", testing::Bytes(inside.begin(), inside.end()));
  testing::WriteFile(directory + "/outside.sh", testing::Bytes(outside.begin(), outside.end()));
  EXPECT_EQ(testing::RunShell("cd '" + directory + "' && xvfb-run -a -s '-screen 0 640x480x24' sh ./outside.sh "
                              ">/dev/null 2>&1"), 0);
  return testing::FileExists(directory + "/done");
}

// How many pixels of shot.png are pure red, or (with `black`) pure black.
double CountPixels(const std::string& directory, bool black) {
  const std::string count = black ? "-fill white +opaque black -format '%[fx:(1-mean)*w*h]'"
                                  : "-fill black +opaque red -fill white -opaque red -format '%[fx:mean*w*h]'";
  std::string text;
  EXPECT_EQ(testing::RunShell("cd '" + directory + "' && convert shot.png " + count + " info:", &text), 0);
  return text.empty() ? 0 : std::stod(text);
}

TEST(RealTerminal, XtermShowsTheTermPicture) {
  for (const char* tool : {"xvfb-run", "xterm", "convert", "import"}) {
    if (!testing::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const std::string directory = testing::MakeTemporaryDirectory();
  ASSERT_EQ(testing::RunShell("cd '" + directory + "' && convert -size 64x64 xc:red red.png"), 0);
  const bool done = ShootTerminal(directory, "xterm -ti vt340 -geometry 80x24+0+0 -e", "red.png", "");
  const double red = done ? CountPixels(directory, false) : 0;
  testing::RunShell("rm -rf '" + directory + "'");
  ASSERT_TRUE(done);
  // The picture fills about 10 x 5 cells of xterm's 6 x 13 pixels: some 60 x 60 red pixels.
  EXPECT_GT(red, 1500);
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
  const bool done = ShootTerminal(directory,
                                  "kitty --config NONE -o background=white -o foreground=white -o cursor=white "
                                  "-o initial_window_width=640 -o initial_window_height=400",
                                  "half.png", "-crop 640x400+0+0");
  const double red = done ? CountPixels(directory, false) : 0;
  const double black = done ? CountPixels(directory, true) : 0;
  testing::RunShell("rm -rf '" + directory + "'");
  if (!done) GTEST_SKIP() << "kitty does not start here";
  // The red half fills some 5 x 5 cells; the other half shows white, not black.
  EXPECT_GT(red, 1000);
  EXPECT_LT(black, 100);
}

}  // namespace
}  // namespace murv
