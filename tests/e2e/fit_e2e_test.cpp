// Pictures of any size in a batch run, on the real binary: what each destination holds, the
// safety budget and its message, and the dialog's own limit kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>

#include "pcx_fixtures.h"
#include "png_support.h"
#include "test_support.h"

namespace murv {
namespace {

using testing::Bytes;

// An 8-bit PCX of `width` x `height`, column c in colour c % 7 (every byte a data byte).
Bytes WidePcx(int width, int height) {
  Bytes packets;
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) packets.push_back(static_cast<uint8_t>(column % 7));
  }
  return testing::EightBitPcx(width, height, packets).Bytes();
}

int Word(const Bytes& bytes, size_t offset) { return bytes[offset] | bytes[offset + 1] << 8; }

class Fit : public ::testing::Test {
 protected:
  void SetUp() override { directory_ = testing::MakeTemporaryDirectory(); }
  void TearDown() override { testing::RunShell("rm -rf '" + directory_ + "'"); }
  std::string Path(const std::string& name) const { return directory_ + "/" + name; }
  testing::BinaryRun Murv(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment = {}) const {
    return testing::RunMurvWithoutInput(directory_, arguments, environment);
  }
  std::string directory_;
};

TEST_F(Fit, WidePicturesReachEveryFileDestinationWhole) {
  testing::WriteFile(Path("BREED.PCX"), WidePcx(3000, 7));
  testing::BinaryRun run = Murv({"-d", "PCX", "-o", "UIT.PCX", "BREED.PCX"});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  const Bytes pcx = testing::ReadFile(Path("UIT.PCX"));
  EXPECT_EQ(Word(pcx, 8) + 1, 3000);   // Xmax
  EXPECT_EQ(Word(pcx, 10) + 1, 7);     // Ymax

  run = Murv({"-d", "SIXEL", "-o", "UIT.SXL", "BREED.PCX"});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  const Bytes sixel = testing::ReadFile(Path("UIT.SXL"));
  EXPECT_NE(std::string(sixel.begin(), sixel.end()).find("\"1;1;3000;7"), std::string::npos);

  run = Murv({"-d", "PNG", "-o", "UIT.PNG", "BREED.PCX"});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  const std::optional<testing::RgbPicture> png = testing::ReadPng(Path("UIT.PNG"));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 3000);
  // Column 2999 holds colour 2999 % 7 = 3 of the grey palette.
  EXPECT_EQ(png->At(2999, 6).red, 3);

  // The dialog keeps its limit.
  run = testing::RunMurv(directory_, {"BREED.PCX"}, "PCX\n");
  EXPECT_NE(run.stdout_text.find("Plaatje te breed, max = 1024"), std::string::npos) << run.stdout_text;
}

TEST_F(Fit, PicturesBeyondTheBudgetFailWithTheirSizeAndWriteNothing) {
  testing::WriteFile(Path("BREED.PCX"), WidePcx(3000, 7));
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    int exit_code;
    const char* message;
  };
  const Case cases[] = {
      {"side option", {"--max-size", "2999"}, {}, 1,
       "BREED.PCX: Plaatje te groot: 3000 x 7 pixels; de grens is 2999 per zijde en 268435456 pixels"},
      {"area setting", {}, {"MURV_MAX_PIXELS=20K"}, 1,
       "Plaatje te groot: 3000 x 7 pixels; de grens is 32768 per zijde en 20480 pixels"},
      {"the option wins", {"--max-pixels", "21000"}, {"MURV_MAX_PIXELS=20K"}, 0, "Geschreven"},
      {"bad figure", {"--max-pixels", "12Q"}, {}, 2, "murv: --max-pixels: geen aantal pixels: 12Q"},
      {"bad setting", {}, {"MURV_MAX_SIZE=groot"}, 2, "murv: MURV_MAX_SIZE: geen aantal pixels: groot"},
      // The size a picture is scaled to stays within the budget too: the box, and what a
      // box filled holds before it is cut.
      {"a box beyond the budget", {"-s", "40000x30000"}, {}, 1,
       "BREED.PCX: Plaatje te groot: 40000 x 30000 pixels; de grens is 32768 per zijde en 268435456 pixels"},
      {"enlarged beyond the area", {"-s", "6000x", "--max-pixels", "30000"}, {}, 1,
       "Plaatje te groot: 6000 x 14 pixels; de grens is 32768 per zijde en 30000 pixels"},
      {"filled beyond the side", {"-s", "10x30000", "--fit", "cover"}, {}, 1, "x 30000 pixels; de grens is 32768"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    testing::RunShell("rm -f '" + Path("UIT.PCX") + "'");
    std::vector<std::string> arguments = {"-d", "PCX", "-o", "UIT.PCX"};
    arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
    arguments.push_back("BREED.PCX");
    const testing::BinaryRun run = Murv(arguments, test.environment);
    EXPECT_EQ(run.exit_code, test.exit_code);
    EXPECT_NE((run.stderr_text + run.stdout_text).find(test.message), std::string::npos) << run.stderr_text;
    EXPECT_EQ(testing::FileExists(Path("UIT.PCX")), test.exit_code == 0);
  }
}

TEST_F(Fit, ATenThousandWidePngGoesToPcxAndPngWhole) {
  if (!testing::HaveTool("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
  ASSERT_EQ(testing::RunShell("cd '" + directory_ + "' && convert -size 10000x3 gradient:red-blue BREED.png"), 0);
  for (const char* destination : {"PCX", "PNG"}) {
    SCOPED_TRACE(destination);
    const std::string out = std::string("UIT.") + destination;
    const testing::BinaryRun run = Murv({"-d", destination, "-o", out, "BREED.png"});
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    std::string size;
    testing::RunShell("cd '" + directory_ + "' && identify -format '%wx%h' " + out, &size);
    EXPECT_EQ(size, "10000x3");
  }
}

// A PCX of `width` x `height` in one colour of the grey palette.
Bytes PlainPcx(int width, int height, uint8_t colour) {
  Bytes packets;
  for (int pixel = 0; pixel < width * height; ++pixel) packets.insert(packets.end(), {0xC1, colour});
  return testing::EightBitPcx(width, height, packets).Bytes();
}

// The source's pixels through murv to a PNG, read back.
struct Landing {
  int width;
  int height;
  int first_row;  // the first and last row and column of the picture's colour
  int last_row;
  int first_column;
  int last_column;
  Rgb padding;  // the colour of the top left corner
};

Landing Measure(const testing::RgbPicture& png, Rgb picture) {
  Landing landing{png.width, png.height, -1, -1, -1, -1, png.At(0, 0)};
  for (int y = 0; y < png.height; ++y) {
    for (int x = 0; x < png.width; ++x) {
      if (!(png.At(x, y) == picture)) continue;
      if (landing.first_row < 0) landing.first_row = y;
      landing.last_row = y;
      if (landing.first_column < 0 || x < landing.first_column) landing.first_column = x;
      landing.last_column = std::max(landing.last_column, x);
    }
  }
  return landing;
}

TEST_F(Fit, WhereThePictureLandsInEachDestination) {
  testing::WriteFile(Path("GROOT.PCX"), PlainPcx(600, 400, 200));
  testing::WriteFile(Path("KLEIN.PCX"), PlainPcx(100, 50, 200));
  const Rgb grey{200, 200, 200};
  struct Case {
    const char* name;
    const char* source;
    std::vector<std::string> options;
    Landing expected;
  };
  const Case cases[] = {
      // Screen 8 shows 200 as its nearest colour; the picture is 1.5 : 1, the screen's box
      // 256 x 8/7 : 212, so the width fills it: 195 rows, centred.
      {"larger than screen 8", "GROOT.PCX", {"-d", "MSX8S"}, {256, 212, 8, 202, 0, 255, {0, 0, 0}}},
      // Undithered: dithering would mix the edge rows' blend of picture and border.
      {"narrower pixels of screen 7, the same shape", "GROOT.PCX", {"-d", "MSX7S", "--dither=none"}, {512, 212, 8, 202, 0, 511, {0, 0, 0}}},
      {"a box in the screen", "GROOT.PCX", {"-d", "MSX8S", "-s", "128x"}, {256, 212, 0, 0, 64, 191, {0, 0, 0}}},
      {"a file keeps its size", "GROOT.PCX", {"-d", "PNG"}, {600, 400, 0, 399, 0, 599, grey}},
      {"width given", "GROOT.PCX", {"-d", "PNG", "-s", "300x"}, {300, 200, 0, 199, 0, 299, grey}},
      {"height given", "GROOT.PCX", {"-d", "PNG", "-s", "x100"}, {150, 100, 0, 99, 0, 149, grey}},
      {"contain pads", "GROOT.PCX", {"-d", "PNG", "-s", "150x150", "--background", "#ff0000"}, {150, 150, 25, 124, 0, 149, {255, 0, 0}}},
      {"cover cuts", "GROOT.PCX", {"-d", "PNG", "-s", "150x150", "--fit", "cover"}, {150, 150, 0, 149, 0, 149, grey}},
      {"stretch", "GROOT.PCX", {"-d", "PNG", "-s", "60x90", "--fit", "stretch"}, {60, 90, 0, 89, 0, 59, grey}},
      {"none cuts from the top left", "GROOT.PCX", {"-d", "PNG", "-s", "50x50", "--fit", "none"}, {50, 50, 0, 49, 0, 49, grey}},
      {"the pixel shape asked", "KLEIN.PCX", {"-d", "PNG", "--aspect", "2:1"}, {100, 100, 0, 99, 0, 99, grey}},
      {"a region in source pixels", "GROOT.PCX", {"-d", "PNG", "-r", "1,100,1,100", "-s", "50x"}, {50, 50, 0, 49, 0, 49, grey}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::vector<std::string> arguments = test.options;
    const bool msx = arguments[1].rfind("MSX", 0) == 0;
    arguments.insert(arguments.end(), {"-y", "-o", msx ? "UIT.SCR" : "UIT.PNG", test.source});
    testing::BinaryRun run = Murv(arguments);
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    if (msx) {
      run = Murv({"-d", "PNG", "-y", "-t", arguments[1], "-o", "UIT.PNG", "UIT.SCR"});
      ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    }
    const std::optional<testing::RgbPicture> png = testing::ReadPng(Path("UIT.PNG"));
    ASSERT_TRUE(png);
    // On an MSX screen the picture's colour is the one in the middle.
    const Rgb colour = msx ? png->At(png->width / 2, png->height / 2) : grey;
    const Landing landing = Measure(*png, colour);
    EXPECT_EQ(landing.width, test.expected.width);
    EXPECT_EQ(landing.height, test.expected.height);
    if (test.expected.last_row > 0) {
      EXPECT_EQ(landing.first_row, test.expected.first_row);
      EXPECT_EQ(landing.last_row, test.expected.last_row);
    }
    if (test.expected.last_column > 0) {
      EXPECT_EQ(landing.first_column, test.expected.first_column);
      EXPECT_EQ(landing.last_column, test.expected.last_column);
    }
    EXPECT_EQ(landing.padding, test.expected.padding);
  }
}

TEST_F(Fit, APictureLargerThanTheScreenModeIsFittedIntoIt) {
  // One grey on a VGA: its 640 x 480 mode of 16 colours, square pixels; 1000 x 500 becomes
  // 640 x 320, 80 rows down.
  testing::WriteFile(Path("GROOT.PCX"), PlainPcx(1000, 500, 200));
  const testing::BinaryRun run = Murv({"-d", "SCHERM", "GROOT.PCX"}, {"MURV_SCREENSHOT=SCHERM.png"});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  const std::optional<testing::RgbPicture> png = testing::ReadPng(Path("SCHERM.png"));
  ASSERT_TRUE(png);
  const Landing landing = Measure(*png, png->At(320, 240));
  EXPECT_EQ(landing.width, 640);
  EXPECT_EQ(landing.first_row, 80);
  EXPECT_EQ(landing.last_row, 399);
  EXPECT_EQ(landing.first_column, 0);
  EXPECT_EQ(landing.last_column, 639);
}

TEST_F(Fit, PixelArtEnlargedByThreeStaysExact) {
  // 4 x 3 in five colours of the grey palette.
  const std::vector<uint8_t> colours = {1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1, 2};
  testing::WriteFile(Path("KUNST.PCX"), testing::EightBitPcx(4, 3, colours).Bytes());
  const testing::BinaryRun run = Murv({"-d", "PNG", "-s", "12x", "-o", "UIT.PNG", "KUNST.PCX"});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  const std::optional<testing::RgbPicture> png = testing::ReadPng(Path("UIT.PNG"));
  ASSERT_TRUE(png);
  ASSERT_EQ(png->width, 12);
  ASSERT_EQ(png->height, 9);
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 12; ++x) EXPECT_EQ(png->At(x, y).red, colours[(y / 3) * 4 + x / 3]) << x << "," << y;
  }
}

TEST_F(Fit, APhotoScaledComesCloseToImageMagickInLinearLight) {
  if (!testing::HaveTool("convert") || !testing::HaveTool("compare")) GTEST_SKIP() << "ImageMagick is not installed";
  // The larger one is scaled in bands of rows, on threads of their own.
  for (const auto& [size, box, peer_box] : {std::tuple{"504x378", "256x", "256x212"}, std::tuple{"1280x960", "700x", "700x525"}}) {
    SCOPED_TRACE(size);
    ASSERT_EQ(testing::RunShell("cd '" + directory_ + "' && convert -size " + size +
                                " -seed 7 plasma:fractal -blur 0x1 FOTO.png"),
              0);
    const testing::BinaryRun run = Murv({"-d", "PNG", "-s", box, "-y", "-o", "UIT.png", "FOTO.png"});
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    std::string error;
    testing::RunShell("cd '" + directory_ + "' && convert FOTO.png -colorspace RGB -filter Mitchell -resize " +
                          peer_box + " -colorspace sRGB -depth 8 PEER.png && compare -metric RMSE UIT.png PEER.png null: 2>&1",
                      &error);
    // "181.5 (0.00277)": the part in brackets is the error as a fraction of full scale.
    const size_t bracket = error.find('(');
    ASSERT_NE(bracket, std::string::npos) << error;
    EXPECT_LT(std::stod(error.substr(bracket + 1)), 0.01) << error;
  }
}

TEST_F(Fit, TrueColourStaysWhereTheDestinationHoldsIt) {
  if (!testing::HaveTool("convert") || !testing::HaveTool("compare")) GTEST_SKIP() << "ImageMagick is not installed";
  // An odd width: 24-bit PCX plane lines are padded to an even length.
  ASSERT_EQ(testing::RunShell("cd '" + directory_ + "' && convert -size 301x40 -seed 3 plasma:fractal -depth 8 FOTO.png"), 0);
  struct Case {
    std::vector<std::string> options;
    const char* output;
    const char* kind;  // as identify calls the file
  };
  const Case cases[] = {
      {{"-d", "PNG"}, "UIT.png", "TrueColor"},
      {{"-d", "PCX", "--depth", "24"}, "UIT.pcx", "TrueColor"},
      {{"-d", "PCX"}, "UIT8.pcx", "Palette"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.output);
    std::vector<std::string> arguments = test.options;
    arguments.insert(arguments.end(), {"-o", test.output, "FOTO.png"});
    const testing::BinaryRun run = Murv(arguments);
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    std::string answer;
    testing::RunShell("cd '" + directory_ + "' && identify -format '%[type] ' " + test.output +
                      " && compare -metric AE " + test.output + " FOTO.png null: 2>&1", &answer);
    EXPECT_NE(answer.find(test.kind), std::string::npos) << answer;
    // Every pixel as the source has it, unless the destination holds only 256 colours.
    if (std::string(test.kind) == "TrueColor") {
      EXPECT_NE(answer.find(" 0"), std::string::npos) << answer;
    }
  }
}

// A JPEG with an EXIF block that says only the orientation, put after the start marker.
Bytes WithOrientation(const Bytes& jpeg, int orientation) {
  // "Exif\0\0", a little-endian TIFF header, one IFD of one entry: tag 0112 (orientation),
  // type 3 (short), count 1, the value; no next IFD.
  const Bytes exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0,
                      1, 0, 0, 0, static_cast<uint8_t>(orientation), 0, 0, 0, 0, 0, 0, 0};
  const size_t length = exif.size() + 2;
  const Bytes marker = {0xFF, 0xE1, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  Bytes file;
  file.reserve(jpeg.size() + marker.size() + exif.size());
  const auto end = std::back_inserter(file);
  std::copy(jpeg.begin(), jpeg.begin() + 2, end);
  std::copy(marker.begin(), marker.end(), end);
  std::copy(exif.begin(), exif.end(), end);
  std::copy(jpeg.begin() + 2, jpeg.end(), end);
  return file;
}

TEST_F(Fit, PhotosStandAsTakenAndInTheirColours) {
  if (!testing::HaveTool("convert") || !testing::HaveTool("compare")) GTEST_SKIP() << "ImageMagick is not installed";
  ASSERT_EQ(testing::RunShell("cd '" + directory_ + "' && convert -size 60x40 xc:white -fill red -draw "
                              "'rectangle 0,0 19,9' -fill blue -draw 'rectangle 50,30 59,39' -quality 95 BASE.jpg"), 0);
  const Bytes base = testing::ReadFile(Path("BASE.jpg"));
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    testing::WriteFile(Path("TURNED.jpg"), WithOrientation(base, orientation));
    const testing::BinaryRun run = Murv({"-d", "PNG", "-y", "-o", "UIT.png", "TURNED.jpg"});
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    std::string answer;
    // ImageMagick turns it the same way, by the same tag.
    testing::RunShell("cd '" + directory_ + "' && convert TURNED.jpg -auto-orient PEER.png && "
                      "identify -format '%wx%h ' UIT.png && compare -fuzz 15% -metric AE UIT.png PEER.png null: 2>&1", &answer);
    EXPECT_EQ(answer, orientation >= 5 ? "40x60 0" : "60x40 0");
  }

  // A picture in the Adobe RGB (1998) colour space comes out in sRGB, from PNG and JPEG.
  const std::string profile = "/usr/share/color/icc/ghostscript/a98.icc";
  if (!testing::FileExists(profile) || !testing::FileExists("/usr/share/color/icc/ghostscript/srgb.icc")) {
    GTEST_SKIP() << "ghostscript's colour profiles are not installed";
  }
  // The first profile names the colours ImageMagick made (sRGB), the second converts them.
  const std::string convert = "convert SRGB.png -profile /usr/share/color/icc/ghostscript/srgb.icc -profile " + profile;
  ASSERT_EQ(testing::RunShell("cd '" + directory_ + "' && convert -size 64x16 gradient:red-lime -depth 8 SRGB.png && " +
                              convert + " A98.png && " + convert + " -quality 98 A98.jpg"), 0);
  for (const char* source : {"A98.png", "A98.jpg"}) {
    SCOPED_TRACE(source);
    const testing::BinaryRun run = Murv({"-d", "PNG", "-y", "-o", "UIT.png", source});
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    std::string error;
    testing::RunShell("cd '" + directory_ + "' && compare -metric RMSE UIT.png SRGB.png null: 2>&1", &error);
    const size_t bracket = error.find('(');
    ASSERT_NE(bracket, std::string::npos) << error;
    // Read as sRGB the colours are some 16 % off.
    EXPECT_LT(std::stod(error.substr(bracket + 1)), 0.02) << error;
  }
}

TEST_F(Fit, TransparentPixelsShowTheBackground) {
  if (!testing::HaveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  // Half transparent, as a palette with transparency and as red, green, blue and alpha.
  ASSERT_EQ(testing::RunShell("cd '" + directory_ + "' && convert -size 40x20 xc:none -fill red -draw "
                              "'rectangle 0,0 19,19' HALF.png && convert HALF.png -type TrueColorAlpha HALF32.png"), 0);
  for (const char* source : {"HALF.png", "HALF32.png"}) {
    for (const char* destination : {"PNG", "MSX8S"}) {
      SCOPED_TRACE(std::string(source) + " to " + destination);
      const bool msx = destination[0] == 'M';
      testing::BinaryRun run = Murv({"-d", destination, "-y", "--background", "#0000ff", "-o", msx ? "UIT.SC8" : "UIT.png", source});
      ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
      if (msx) {
        run = Murv({"-d", "PNG", "-y", "-o", "UIT.png", "UIT.SC8"});
        ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
      }
      const std::optional<testing::RgbPicture> png = testing::ReadPng(Path("UIT.png"));
      ASSERT_TRUE(png);
      EXPECT_EQ(png->At(5, 5), (Rgb{255, 0, 0}));
      EXPECT_EQ(png->At(30, 10), (Rgb{0, 0, 255}));
    }
  }
}

TEST_F(Fit, SixelToATerminalFitsItsWindowWhenLarger) {
  if (!testing::HaveTool("script")) GTEST_SKIP() << "script (util-linux) is not installed";
  testing::WriteFile(Path("GROOT.PCX"), PlainPcx(2000, 1000, 200));
  testing::WriteFile(Path("KLEIN.PCX"), PlainPcx(100, 50, 200));
  // A terminal of 80 x 24 characters that gives no pixel size: 10 x 20 a cell, the last line
  // left free, so 800 x 460.
  for (const auto& [source, raster] : {std::pair{"GROOT.PCX", "\"1;1;800;400"}, std::pair{"KLEIN.PCX", "\"1;1;100;50"}}) {
    SCOPED_TRACE(source);
    std::string output;
    testing::RunShell("cd '" + directory_ + "' && script -qc \"stty cols 80 rows 24; '" MURV_BINARY "' -q -d SIXEL -o - " +
                          source + "\" /dev/null",
                      &output);
    EXPECT_NE(output.find(raster), std::string::npos) << output.substr(0, 40);
  }
  // A transparent picture fitted to the window still leaves its transparent pixels undrawn.
  if (!testing::HaveTool("convert")) return;
  ASSERT_EQ(testing::RunShell("cd '" + directory_ + "' && convert -size 2000x1000 xc:none -fill red -draw "
                              "'circle 1000,500 1000,100' GROOT.png"),
            0);
  std::string output;
  testing::RunShell("cd '" + directory_ + "' && script -qc \"stty cols 80 rows 24; '" MURV_BINARY
                    "' -q -d SIXEL -o - GROOT.png\" /dev/null",
                    &output);
  EXPECT_NE(output.find("\033P0;1;9q\"1;1;800;400"), std::string::npos) << output.substr(0, 40);
}

TEST_F(Fit, SixelPicturesComeOutInTheShapeTheirPixelsHave) {
  // Ten columns by twelve rows in register 1, red; what differs is the pixels' shape.
  const std::string data = "#1;2;100;0;0#1!10~-!10~\033\\";
  struct Case {
    const char* name;
    std::string introducer;
    int rows;
  };
  const Case cases[] = {
      {"a VT340 file without raster attributes: 2 : 1", "\033Pq", 24},
      {"the first parameter 2: 5 : 1", "\033P2q", 60},
      {"the first parameter 9: square", "\033P9q", 12},
      {"raster attributes 1 : 1 win", "\033P0q\"1;1;10;12", 12},
      {"raster attributes 2 : 1", "\033P9q\"2;1;10;12", 24},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string file = test.introducer + data;
    testing::WriteFile(Path("VT.SIX"), Bytes(file.begin(), file.end()));
    const testing::BinaryRun run = Murv({"-d", "PNG", "-y", "-o", "UIT.png", "VT.SIX"});
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    const std::optional<testing::RgbPicture> png = testing::ReadPng(Path("UIT.png"));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 10);
    EXPECT_EQ(png->height, test.rows);
    EXPECT_EQ(png->At(9, test.rows - 1), (Rgb{255, 0, 0}));
  }
}

TEST_F(Fit, GeometryValuesThatCannotBeReadAreUsageErrors) {
  testing::WriteFile(Path("KLEIN.PCX"), PlainPcx(10, 10, 1));
  const std::vector<std::vector<std::string>> cases = {
      {"--size", "800"}, {"-s", "x"}, {"--fit", "fill"}, {"--resample", "lanczos9"},
      {"--aspect", "0:1"}, {"--background", "plaid"}, {"--max-size", "-3"},
  };
  for (const std::vector<std::string>& options : cases) {
    SCOPED_TRACE(options[0] + " " + options[1]);
    std::vector<std::string> arguments = {"-d", "PNG"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back("KLEIN.PCX");
    const testing::BinaryRun run = Murv(arguments);
    EXPECT_EQ(run.exit_code, 2);
    const std::string named = options[0] == "-s" ? "--size" : options[0];
    EXPECT_NE(run.stderr_text.find(named), std::string::npos) << run.stderr_text;
    EXPECT_FALSE(testing::FileExists(Path("KLEIN.PNG")));
  }
}

}  // namespace
}  // namespace murv
