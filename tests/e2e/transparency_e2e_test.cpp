// Transparent pixels on the real binary: a sixel's pixels left undrawn under background
// select 1 and a PNG's transparent pixels stay transparent where the destination can hold
// them (PNG, sixel), and go onto --background where it is given. ImageMagick reads what
// was written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace murv {
namespace {

using testing::Bytes;

// Eight columns by six rows: columns 1-2 red, 3-4 blue, 5-8 never drawn. Register 0 is
// defined (green) and drawn over, so the undrawn pixels must get a colour of their own.
std::string SixelWithUndrawnPixels(int background_select) {
  return "\033P0;" + std::to_string(background_select) +
         ";q\"1;1;8;6#0;2;0;100;0#1;2;100;0;0#1~~~~$#2;2;0;0;100#2??~~$#0??????" "-\033\\";
}

class Transparency : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::HaveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    directory_ = testing::MakeTemporaryDirectory();
    // 20 x 12: transparent but for a red block at the right; the same as a palette PNG
    // with transparency and as a GIF; and with a half transparent blue block at the left.
    ASSERT_EQ(Shell("convert -size 20x12 xc:none -fill 'rgb(255,0,0)' -draw 'rectangle 10,0 19,11' RGBA.png && "
                    "convert RGBA.png PNG8:PAL.png && convert RGBA.png GIF.gif && "
                    "convert RGBA.png -fill 'rgba(0,0,255,0.5)' -draw 'rectangle 0,0 4,11' -define png:color-type=6 "
                    "HALF.png"),
              0);
    // Blue three quarters covered at the left, green a quarter covered beside it, red at
    // the right; and the same as a palette PNG whose colours keep their alpha.
    ASSERT_EQ(Shell("convert -size 20x12 xc:none -fill 'rgb(255,0,0)' -draw 'rectangle 10,0 19,11' "
                    "-fill 'rgba(0,0,255,0.75)' -draw 'rectangle 0,0 4,11' -fill 'rgba(0,255,0,0.25)' "
                    "-draw 'rectangle 5,0 9,11' -define png:color-type=6 EDGE.png"),
              0);
    have_palette_edge_ = testing::HaveTool("pngquant") &&
                         Shell("pngquant --force --nofs --output EDGEPAL.png 8 EDGE.png") == 0;
    const std::string p2 = SixelWithUndrawnPixels(1);
    const std::string p0 = SixelWithUndrawnPixels(0);
    testing::WriteFile(Path("P2.six"), Bytes(p2.begin(), p2.end()));
    testing::WriteFile(Path("P0.six"), Bytes(p0.begin(), p0.end()));
    // The same without raster attributes: a VT340 file's pixels, twice as high as wide.
    const std::string vt = "\033P0;1q#0;2;0;100;0#1;2;100;0;0#1~~~~$#2;2;0;0;100#2??~~$#0?????" "?-\033\\";
    testing::WriteFile(Path("VT.six"), Bytes(vt.begin(), vt.end()));
  }
  void TearDown() override {
    if (!directory_.empty()) testing::RunShell("rm -rf '" + directory_ + "'");
  }
  std::string Path(const std::string& name) const { return directory_ + "/" + name; }
  int Shell(const std::string& command, std::string* output = nullptr) const {
    return testing::RunShell("cd '" + directory_ + "' && " + command, output);
  }
  // A pixel as ImageMagick reads it: "r,g,b,a", each 0 to 255.
  std::string Pixel(const std::string& file, int x, int y) const {
    const std::string at = "p{" + std::to_string(x) + "," + std::to_string(y) + "}";
    std::string output;
    Shell("convert '" + file + "' -format '%[fx:int(255*" + at + ".r+.5)],%[fx:int(255*" + at + ".g+.5)],%[fx:int(255*" +
              at + ".b+.5)],%[fx:int(255*" + at + ".a+.5)]' info:",
          &output);
    return output;
  }
  std::string directory_;
  bool have_palette_edge_ = false;
};

TEST_F(Transparency, PixelsLeftOutStayOutWhereTheDestinationHoldsThem) {
  struct Case {
    const char* source;
    std::vector<std::string> options;
    const char* output;
    int drawn_x;
    const char* drawn;  // a drawn pixel, as read back
    int left_out_x;
    const char* left_out;  // a pixel the source leaves out, as read back
    const char* introducer;  // of a sixel written: background select 1 or 0
    int row = 0;             // of the two pixels
  };
  const Case cases[] = {
      {"RGBA.png", {"-d", "PNG"}, "UIT.png", 15, "255,0,0,255", 2, "0,0,0,0", nullptr},
      {"PAL.png", {"-d", "PNG"}, "UIT.png", 15, "255,0,0,255", 2, "0,0,0,0", nullptr},
      {"HALF.png", {"-d", "PNG"}, "UIT.png", 2, "0,0,255,127", 7, "0,0,0,0", nullptr},
      {"P2.six", {"-d", "PNG"}, "UIT.png", 0, "255,0,0,255", 6, "0,0,0,0", nullptr},
      {"RGBA.png", {"-d", "SIXEL"}, "UIT.six", 15, "255,0,0,255", 2, "0,0,0,0", "\033P0;1;9q"},
      {"PAL.png", {"-d", "SIXEL"}, "UIT.six", 15, "255,0,0,255", 2, "0,0,0,0", "\033P0;1;9q"},
      {"P2.six", {"-d", "SIXEL"}, "UIT.six", 2, "0,0,255,255", 6, "0,0,0,0", "\033P0;1;9q"},
      {"GIF.gif", {"-d", "SIXEL"}, "UIT.six", 15, "255,0,0,255", 2, "0,0,0,0", "\033P0;1;9q"},
      {"GIF.gif", {"-d", "PNG", "--background", "#0000ff"}, "UIT.png", 15, "255,0,0,255", 2, "0,0,255,255", nullptr},
      // A background given: the pixels go onto it, in every destination.
      {"RGBA.png", {"-d", "PNG", "--background", "#0000ff"}, "UIT.png", 15, "255,0,0,255", 2, "0,0,255,255", nullptr},
      {"P2.six", {"-d", "PNG", "--background", "#0000ff"}, "UIT.png", 0, "255,0,0,255", 6, "0,0,255,255", nullptr},
      {"P2.six", {"-d", "SIXEL", "--background", "white"}, "UIT.six", 0, "255,0,0,255", 6, "255,255,255,255",
       "\033P0;0;9q"},
      {"P2.six", {"-d", "PCX", "--background", "#0000ff"}, "UIT.pcx", 0, "255,0,0,255", 6, "0,0,255,255", nullptr},
      // Background select 0: the terminal paints the background in colour 0.
      {"P0.six", {"-d", "PNG"}, "UIT.png", 0, "255,0,0,255", 6, "0,255,0,255", nullptr},
      // Scaled: the pixels stay out, by colour number (few colours enlarged by a whole factor,
      // a VT340 file's 2 : 1 pixels) or by their alpha; the edge keeps its colour.
      {"RGBA.png", {"-d", "PNG", "-s", "30x18"}, "UIT.png", 25, "255,0,0,255", 4, "0,0,0,0", nullptr},
      {"HALF.png", {"-d", "PNG", "-s", "40x24"}, "UIT.png", 4, "0,0,255,127", 15, "0,0,0,0", nullptr},
      {"PAL.png", {"-d", "PNG", "-s", "30x18"}, "UIT.png", 25, "255,0,0,255", 4, "0,0,0,0", nullptr},
      {"RGBA.png", {"-d", "SIXEL", "-s", "30x18"}, "UIT.six", 25, "255,0,0,255", 4, "0,0,0,0", "\033P0;1;9q"},
      {"PAL.png", {"-d", "SIXEL", "-s", "40x24"}, "UIT.six", 20, "255,0,0,255", 19, "0,0,0,0", "\033P0;1;9q"},
      {"GIF.gif", {"-d", "SIXEL", "-s", "30x18"}, "UIT.six", 25, "255,0,0,255", 4, "0,0,0,0", "\033P0;1;9q"},
      {"P2.six", {"-d", "SIXEL", "-s", "12x9"}, "UIT.six", 0, "255,0,0,255", 10, "0,0,0,0", "\033P0;1;9q"},
      {"P2.six", {"-d", "PNG", "-s", "16x12"}, "UIT.png", 3, "255,0,0,255", 8, "0,0,0,0", nullptr},
      {"VT.six", {"-d", "PNG"}, "UIT.png", 0, "255,0,0,255", 6, "0,0,0,0", nullptr, 11},
      {"VT.six", {"-d", "SIXEL"}, "UIT.six", 0, "255,0,0,255", 6, "0,0,0,0", "\033P0;1;9q", 11},
      // The padding of a transparent picture is left out too; a background given fills both.
      {"RGBA.png", {"-d", "PNG", "-s", "40x40"}, "UIT.png", 30, "0,0,0,0", 4, "0,0,0,0", nullptr},
      {"RGBA.png", {"-d", "PNG", "-s", "40x40"}, "UIT.png", 30, "255,0,0,255", 4, "0,0,0,0", nullptr, 20},
      {"RGBA.png", {"-d", "SIXEL", "-s", "40x40"}, "UIT.six", 30, "255,0,0,255", 4, "0,0,0,0", "\033P0;1;9q", 20},
      {"RGBA.png", {"-d", "SIXEL", "-s", "40x40", "--background", "white"}, "UIT.six", 30, "255,0,0,255", 4,
       "255,255,255,255", "\033P0;0;9q", 20},
      {"RGBA.png", {"-d", "PNG", "-s", "30x18", "--background", "#0000ff"}, "UIT.png", 25, "255,0,0,255", 4,
       "0,0,255,255", nullptr},
      // Partly covered: a sixel, scaled or not, leaves out the pixels less than half covered
      // and draws the others in their own colour; a PNG keeps their alpha.
      {"EDGE.png", {"-d", "SIXEL"}, "UIT.six", 2, "0,0,255,255", 7, "0,0,0,0", "\033P0;1;9q"},
      {"EDGE.png", {"-d", "SIXEL", "-s", "40x24"}, "UIT.six", 4, "0,0,255,255", 14, "0,0,0,0", "\033P0;1;9q"},
      {"EDGEPAL.png", {"-d", "SIXEL"}, "UIT.six", 2, "0,0,255,255", 7, "0,0,0,0", "\033P0;1;9q"},
      {"EDGEPAL.png", {"-d", "SIXEL", "-s", "40x24"}, "UIT.six", 4, "0,0,255,255", 14, "0,0,0,0", "\033P0;1;9q"},
      {"EDGEPAL.png", {"-d", "PNG"}, "UIT.png", 2, "0,0,255,191", 7, "0,255,0,64", nullptr},
  };
  for (const Case& test : cases) {
    std::string label = std::string(test.source);
    for (const std::string& option : test.options) label += " " + option;
    SCOPED_TRACE(label);
    if (std::string(test.source) == "EDGEPAL.png" && !have_palette_edge_) continue;
    std::vector<std::string> arguments = test.options;
    arguments.insert(arguments.end(), {"-y", "-o", test.output, test.source});
    testing::BinaryRun run = testing::RunMurvWithoutInput(directory_, arguments);
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    std::string read_back = test.output;
    if (test.introducer != nullptr) {
      const Bytes sixel = testing::ReadFile(Path(test.output));
      EXPECT_EQ(std::string(sixel.begin(), sixel.begin() + 8), test.introducer);
      // What a terminal shows: read by this program, which honours background select 1.
      run = testing::RunMurvWithoutInput(directory_, {"-d", "PNG", "-y", "-o", "TERUG.png", test.output});
      ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
      read_back = "TERUG.png";
      if (std::string(test.introducer) == "\033P0;1;9q" && testing::HaveTool("sixel2png")) {
        // A decoder that paints the background in colour 0 gets the background colour.
        ASSERT_EQ(Shell("sixel2png -i " + std::string(test.output) + " -o PEER.png"), 0);
        EXPECT_EQ(Pixel("PEER.png", test.left_out_x, test.row), "0,0,0,255");
        EXPECT_EQ(Pixel("PEER.png", test.drawn_x, test.row), test.drawn);
      }
    }
    EXPECT_EQ(Pixel(read_back, test.drawn_x, test.row), test.drawn);
    EXPECT_EQ(Pixel(read_back, test.left_out_x, test.row), test.left_out);
  }
}

TEST_F(Transparency, FewerColoursAskedForKeepThePixelsLeftOut) {
  // 40 x 12: transparent at the left, a gradient of many colours at the right.
  ASSERT_EQ(Shell("convert -size 20x12 gradient:red-blue -background none -gravity east -extent 40x12 MANY.png"), 0);
  for (const std::vector<std::string>& size : {std::vector<std::string>{}, std::vector<std::string>{"-s", "80x24"}}) {
    for (const char* destination : {"PNG", "SIXEL"}) {
      SCOPED_TRACE(std::string(destination) + (size.empty() ? "" : " scaled"));
      const std::string output = std::string("UIT.") + (std::string(destination) == "PNG" ? "png" : "six");
      std::vector<std::string> arguments = {"-d", destination, "--colors", "4", "-y", "-o", output};
      arguments.insert(arguments.end(), size.begin(), size.end());
      arguments.push_back("MANY.png");
      testing::BinaryRun run = testing::RunMurvWithoutInput(directory_, arguments);
      ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
      std::string read_back = output;
      if (output == "UIT.six") {
        run = testing::RunMurvWithoutInput(directory_, {"-d", "PNG", "-y", "-o", "TERUG.png", output});
        ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
        read_back = "TERUG.png";
      }
      // Three colours and the one left out.
      std::string colours;
      Shell("identify -format '%k' " + read_back, &colours);
      EXPECT_EQ(colours, "4");
      EXPECT_EQ(Pixel(read_back, 2, 2), "0,0,0,0");
      const std::string drawn = Pixel(read_back, size.empty() ? 35 : 70, 2);
      EXPECT_TRUE(drawn.ends_with(",255")) << drawn;
    }
  }
}

}  // namespace
}  // namespace murv
