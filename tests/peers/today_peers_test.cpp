// Pictures of today's formats made by ImageMagick are read here and written as PCX and as
// PNG; the result decodes in ImageMagick (and the PNG in Pillow) to the source as
// ImageMagick decodes it (transparent parts over black): exactly when the source has at
// most 256 colours, within the quantiser's error otherwise.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "peer_directory.h"
#include "test_support.h"

namespace murv {
namespace {

using testing::RunShell;

struct Ppm {
  int width = 0;
  int height = 0;
  std::string pixels;  // three bytes a pixel
};

// A binary PPM of 8-bit components as ImageMagick writes it.
Ppm ParsePpm(const std::string& text) {
  Ppm ppm;
  std::istringstream stream(text);
  std::string magic;
  int maximum = 0;
  stream >> magic >> ppm.width >> ppm.height >> maximum;
  stream.get();
  if (magic != "P6" || maximum != 255) return {};
  ppm.pixels = text.substr(static_cast<size_t>(stream.tellg()));
  if (ppm.pixels.size() != static_cast<size_t>(ppm.width) * ppm.height * 3) return {};
  return ppm;
}

// Mean absolute difference a component, -1 when the sizes differ.
double MeanError(const Ppm& first, const Ppm& second) {
  if (first.width != second.width || first.height != second.height || first.pixels.empty()) {
    return -1;
  }
  double total = 0;
  for (size_t index = 0; index < first.pixels.size(); ++index) {
    total += std::abs(static_cast<uint8_t>(first.pixels[index]) -
                      static_cast<uint8_t>(second.pixels[index]));
  }
  return total / static_cast<double>(first.pixels.size());
}

class TodayPeers : public testing::PeerDirectoryTest {
 public:
  void SetUp() override {
    if (!testing::HaveTool("convert")) GTEST_SKIP() << "peer tool not installed: convert";
    MakeDirectory();
  }
  using PeerDirectoryTest::Shell;
  // ImageMagick's decoding, transparency composed over black, turned as the file says (a TGA
  // stored from the bottom up). A PCX written here is read
  // by netpbm where it is installed: ImageMagick draws every 1-bit PCX in black and white
  // of its own choosing.
  Ppm Decoded(const std::string& file) {
    std::string ppm;
    const bool pcx = file.size() > 4 && file.substr(file.size() - 4) == ".PCX";
    const std::string command =
        pcx && testing::HaveTool("pcxtoppm")
            ? "pcxtoppm '" + file + "' 2>/dev/null"
            : "convert '" + file +
                  "[0]' -auto-orient -background black -alpha remove -alpha off -depth 8 ppm:- 2>/dev/null";
    EXPECT_EQ(Shell(command, &ppm), 0) << command;
    return ParsePpm(ppm);
  }
  // The whole picture through murv to `destination`, written as `output`.
  testing::BinaryRun Convert(const std::string& source, const std::string& destination,
                             const std::string& output, bool monochrome = false) {
    Shell("rm -f '" + output + "'");
    const std::string keys =
        destination + "\n\n\n\n\n" + (monochrome ? "\n" : "") + output + "\nEINDE\n";
    return testing::RunMurv(directory_, {source}, keys);
  }

  // Pillow's decoding of a file as a PPM on standard output, "" when it is not installed.
  std::string pillow = [] {
    const std::string command =
        "/usr/bin/python3 -c \"import sys; from PIL import Image; "
        "i = Image.open(sys.argv[1]).convert('RGB'); "
        "sys.stdout.buffer.write(b'P6 %d %d 255\\n' % i.size + i.tobytes())\"";
    return RunShell("/usr/bin/python3 -c 'import PIL' 2>/dev/null") == 0 ? command : "";
  }();
};

enum class Match {
  Exact,       // at most 256 colours: every pixel as the peer decodes it
  WithinOne,   // the same, from 16-bit components that the peer rounds its own way
  Quantised,   // more than 256 colours: within the quantiser's error
};

struct PeerCase {
  const char* name;
  const char* make;
  Match match;
  bool monochrome = false;
};

int LargestDifference(const Ppm& first, const Ppm& second) {
  int largest = 0;
  for (size_t index = 0; index < first.pixels.size() && index < second.pixels.size(); ++index) {
    largest = std::max(largest, std::abs(static_cast<uint8_t>(first.pixels[index]) -
                                         static_cast<uint8_t>(second.pixels[index])));
  }
  return largest;
}

void CheckCases(TodayPeers& test, const std::vector<PeerCase>& cases,
                const std::vector<std::string>& destinations) {
  for (const PeerCase& peer_case : cases) {
    SCOPED_TRACE(peer_case.name);
    ASSERT_EQ(test.Shell(peer_case.make), 0) << peer_case.make;
    const Ppm expected = test.Decoded(peer_case.name);
    ASSERT_GT(expected.width, 0);
    for (const std::string& destination : destinations) {
      SCOPED_TRACE(destination);
      const std::string output = "OUT." + destination;
      testing::BinaryRun run = test.Convert(peer_case.name, destination, output,
                                            peer_case.monochrome);
      ASSERT_EQ(run.exit_code, 0) << run.stdout_text;
      const Ppm written = test.Decoded(output);
      const double error = MeanError(expected, written);
      ASSERT_GE(error, 0) << "sizes differ";
      if (destination == "PNG" && !test.pillow.empty()) {
        std::string pillow;
        ASSERT_EQ(test.Shell(test.pillow + " " + output, &pillow), 0) << pillow;
        EXPECT_TRUE(ParsePpm(pillow).pixels == written.pixels) << "Pillow decodes otherwise";
      }
      if (peer_case.match == Match::Exact) {
        EXPECT_EQ(error, 0);
        EXPECT_TRUE(expected.pixels == written.pixels);
      } else if (peer_case.match == Match::WithinOne) {
        EXPECT_LE(LargestDifference(expected, written), 1);
      } else {
        // A wrong channel order or a row off by one costs tens of levels.
        EXPECT_LT(error, 8.0) << "mean error a component: " << error;
        std::cout << "[ error    ] " << peer_case.name << " as " << destination << ": " << error
                  << " a component\n";
      }
    }
  }
}

TEST_F(TodayPeers, PngOfEveryKindReadsAsTheSource) {
  const std::vector<PeerCase> cases = {
      // Two colours are black and white: a 1-bit PCX has no colours of its own.
      {"p2.png", "convert src.ppm -monochrome -define png:color-type=3 -define png:bit-depth=1 p2.png",
       Match::Exact, true},
      {"p16.png",
       "convert src.ppm -colors 16 -define png:color-type=3 -define png:bit-depth=4 p16.png", Match::Exact},
      {"p256.png", "convert src.ppm -colors 256 PNG8:p256.png", Match::Exact},
      {"g1.png", "convert src.ppm -monochrome -define png:color-type=0 -define png:bit-depth=1 g1.png",
       Match::Exact, true},
      {"g8.png",
       "convert src.ppm -colorspace gray -define png:color-type=0 -define png:bit-depth=8 g8.png", Match::Exact},
      {"g16.png",
       "convert src.ppm -colorspace gray -depth 16 -define png:color-type=0 "
       "-define png:bit-depth=16 g16.png", Match::WithinOne},
      {"rgb.png", "convert src.ppm -define png:color-type=2 rgb.png", Match::Quantised},
      {"rgb48.png", "convert src.ppm -depth 16 -define png:color-type=2 rgb48.png", Match::Quantised},
      {"rgba.png",
       "convert src.ppm -alpha set -channel A -fx 'i/w' +channel -define png:color-type=6 rgba.png", Match::Quantised},
      {"few-rgb-interlaced.png",
       "convert src.ppm -colors 200 -interlace PNG -define png:color-type=2 few-rgb-interlaced.png", Match::WithinOne},
      {"palette-alpha-interlaced.png",
       "convert src.ppm -alpha set -channel A -fx 'i>w/2' +channel -colors 64 -interlace PNG "
       "PNG8:palette-alpha-interlaced.png", Match::Exact},
  };
  CheckCases(*this, cases, {"PCX", "PNG"});
}

TEST_F(TodayPeers, JpegAndGifReadAsTheSource) {
  const std::vector<PeerCase> cases = {
      // JPEG decoders may round the colour conversion differently by a level.
      {"baseline.jpg", "convert src.ppm -quality 90 baseline.jpg", Match::Quantised},
      {"progressive.jpg", "convert src.ppm -quality 90 -interlace JPEG progressive.jpg",
       Match::Quantised},
      {"grey.jpg", "convert src.ppm -colorspace gray grey.jpg", Match::Exact},
      {"cmyk.jpg", "convert src.ppm -colorspace cmyk cmyk.jpg", Match::Quantised},
      {"colours.gif", "convert src.ppm -colors 100 colours.gif", Match::Exact},
      {"interlaced.gif", "convert src.ppm -colors 64 -interlace GIF interlaced.gif", Match::Exact},
      {"transparent.gif",
       "convert src.ppm -alpha set -channel A -fx 'i>w/2' +channel -colors 32 transparent.gif",
       Match::Exact},
      // Only the first picture of an animation counts.
      {"animation.gif",
       "convert src.ppm -colors 16 \\( src.ppm -flip -colors 16 \\) animation.gif",
       Match::Exact},
  };
  CheckCases(*this, cases, {"PCX", "PNG"});
}

TEST_F(TodayPeers, TwentyFourBitPcxReadsAsThePeerDecodesIt) {
  std::vector<PeerCase> cases = {
      {"few.pcx", "convert src.ppm PCX:few.pcx", Match::Exact},
      {"many.pcx", "convert -size 97x61 plasma:fractal -seed 5 PCX:many.pcx", Match::Quantised},
  };
  // A file of 3019 colours with a 256-colour palette block after its planes, which has
  // nothing to do with its pixels.
  const std::string samples = testing::SamplesDirectory();
  const std::string copy_sample = "cp '" + samples + "/pcx/input.pcx' sample.pcx && chmod u+w sample.pcx";
  if (!samples.empty()) cases.push_back({"sample.pcx", copy_sample.c_str(), Match::Quantised});
  CheckCases(*this, cases, {"PCX", "PNG"});
  if (samples.empty()) GTEST_SKIP() << "no sample pictures (../shared/samples)";
}

// Each case needs ImageMagick; those made by a format's own tool skip without it.
std::vector<PeerCase> WithTools(std::vector<std::pair<PeerCase, const char*>> cases) {
  std::vector<PeerCase> kept;
  for (const auto& [peer_case, tool] : cases) {
    if (tool == nullptr || testing::HaveTool(tool)) kept.push_back(peer_case);
  }
  return kept;
}

TEST_F(TodayPeers, WebpHeifAndTiffReadAsTheSource) {
  // Lossless forms of at most 256 colours decode exactly; the lossy ones and the pictures
  // of many colours within the quantiser's error.
  const std::vector<PeerCase> cases = WithTools({
      {{"lossless.webp", "convert src.ppm -colors 200 -define webp:lossless=true lossless.webp", Match::Exact}, nullptr},
      {{"lossy.webp", "convert src.ppm -quality 80 lossy.webp", Match::Quantised}, nullptr},
      {{"alpha.webp",
        "convert src.ppm -colors 64 -alpha set -channel A -fx 'i>w/2' +channel "
        "-define webp:lossless=true alpha.webp", Match::Exact}, nullptr},
      {{"cwebp.webp", "convert src.ppm -colors 100 cwebp.png && cwebp -quiet -lossless cwebp.png -o cwebp.webp",
        Match::Exact}, "cwebp"},
      {{"photo.heic", "convert src.ppm -quality 70 photo.heic", Match::Quantised}, nullptr},
      {{"photo.avif", "convert src.ppm -quality 70 photo.avif", Match::Quantised}, nullptr},
      {{"heif-enc.heic", "heif-enc -q 80 src.ppm -o heif-enc.heic >/dev/null 2>&1 || "
        "(convert src.ppm heif-src.png && heif-enc -q 80 heif-src.png -o heif-enc.heic >/dev/null)",
        Match::Quantised}, "heif-enc"},
      {{"rgb.tif", "convert src.ppm -colors 200 -depth 8 rgb.tif", Match::Exact}, nullptr},
      {{"lzw.tif", "convert src.ppm -colors 200 -depth 8 -compress lzw lzw.tif", Match::Exact}, nullptr},
      {{"grey.tif", "convert src.ppm -colorspace gray -depth 8 -compress zip grey.tif", Match::Exact}, nullptr},
      // 16-bit samples and colour maps: libtiff drops the low byte, ImageMagick rounds.
      {{"palette.tif", "convert src.ppm -colors 16 -type palette palette.tif", Match::WithinOne}, nullptr},
      {{"rgb16.tif", "convert src.ppm -colors 200 -depth 16 rgb16.tif", Match::WithinOne}, nullptr},
      {{"alpha.tif",
        "convert src.ppm -colors 64 -depth 8 -alpha set -channel A -fx 'i>w/2' +channel alpha.tif",
        Match::Exact}, nullptr},
      {{"tiled.tif", "convert src.ppm -colors 200 -depth 8 strips.tif && tiffcp -t -w 32 -l 32 strips.tif tiled.tif",
        Match::Exact}, "tiffcp"},
      {{"cmyk.tif", "convert src.ppm -colorspace cmyk -depth 8 cmyk.tif", Match::Quantised}, nullptr},
      {{"many.tif", "convert src.ppm -depth 8 -compress lzw many.tif", Match::Quantised}, nullptr},
  });
  CheckCases(*this, cases, {"PCX", "PNG"});
}

TEST_F(TodayPeers, BmpAndTgaReadAsTheSource) {
  const std::vector<PeerCase> cases = {
      {"rgb24.bmp", "convert src.ppm -colors 200 -type truecolor BMP3:rgb24.bmp", Match::Exact},
      {"palette8.bmp", "convert src.ppm -colors 200 -type palette -compress none BMP3:palette8.bmp", Match::Exact},
      {"palette4.bmp", "convert src.ppm -colors 16 -type palette -compress none BMP3:palette4.bmp", Match::Exact},
      {"palette8-rle.bmp", "convert src.ppm -colors 200 -type palette -compress rle BMP3:palette8-rle.bmp",
       Match::Exact},
      {"mono.bmp", "convert src.ppm -monochrome BMP3:mono.bmp", Match::Exact, true},
      {"alpha32.bmp",
       "convert src.ppm -colors 64 -alpha set -channel A -fx 'i>w/2' +channel BMP:alpha32.bmp", Match::Exact},
      {"many.bmp", "convert src.ppm -type truecolor BMP3:many.bmp", Match::Quantised},
      {"plain.tga", "convert src.ppm -colors 200 plain.tga", Match::Exact},
      {"rle.tga", "convert src.ppm -colors 200 -compress rle rle.tga", Match::Exact},
      {"palette.tga", "convert src.ppm -colors 16 -type palette palette.tga", Match::Exact},
      {"grey.tga", "convert src.ppm -colorspace gray -compress rle grey.tga", Match::Exact},
  };
  CheckCases(*this, cases, {"PCX", "PNG"});
}

// The frame asked for, as the peer shows it: every frame before it drawn and disposed of.
TEST_F(TodayPeers, AnimationFramesReadOneByOneAndAreCounted) {
  // An animation ImageMagick has made smaller: later frames are rectangles with
  // transparent pixels over the ones before.
  ASSERT_EQ(Shell("convert src.ppm -colors 32 \\( src.ppm -flip -colors 32 \\) "
                  "\\( src.ppm -flop -colors 32 \\) -layers optimize anim.gif && "
                  "convert anim.gif -coalesce -depth 8 gif-%d.ppm"),
            0);
  struct Source {
    const char* name;
    const char* expected;  // with %d for the frame, counted from 0
  };
  std::vector<Source> sources = {{"anim.gif", "gif-%d.ppm"}};
  if (testing::HaveTool("img2webp")) {
    ASSERT_EQ(Shell("convert src.ppm -colors 32 -depth 8 webp-0.ppm && convert src.ppm -flip -colors 32 -depth 8 webp-1.ppm && "
                    "convert src.ppm -flop -colors 32 -depth 8 webp-2.ppm && "
                    "for n in 0 1 2; do convert webp-$n.ppm webp-$n.png; done && "
                    "img2webp -lossless webp-0.png webp-1.png webp-2.png -o anim.webp >/dev/null 2>&1"),
              0);
    sources.push_back({"anim.webp", "webp-%d.ppm"});
  }
  if (testing::HaveTool("tiffcp")) {
    ASSERT_EQ(Shell("for n in 0 1 2; do convert gif-$n.ppm tif-$n.tif; done && "
                    "tiffcp tif-0.tif tif-1.tif tif-2.tif pages.tif && cp gif-0.ppm tif-0.ppm && "
                    "cp gif-1.ppm tif-1.ppm && cp gif-2.ppm tif-2.ppm"),
              0);
    sources.push_back({"pages.tif", "tif-%d.ppm"});
  }
  for (const Source& source : sources) {
    SCOPED_TRACE(source.name);
    for (int frame = 1; frame <= 3; ++frame) {
      SCOPED_TRACE(frame);
      Shell("rm -f OUT.PNG");
      const testing::BinaryRun run = testing::RunMurv(
          directory_, {"-q", "--frame", std::to_string(frame), "-d", "PNG", "-o", "OUT.PNG", source.name}, "");
      ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
      char expected_name[32];
      std::snprintf(expected_name, sizeof expected_name, source.expected, frame - 1);
      std::string expected;
      ASSERT_EQ(Shell(std::string("cat ") + expected_name, &expected), 0);
      EXPECT_TRUE(ParsePpm(expected).pixels == Decoded("OUT.PNG").pixels);
    }
    const testing::BinaryRun report = testing::RunMurv(directory_, {"--frame", "2", "-d", "PCX", "-y", "-o", "OUT.PCX", source.name}, "");
    EXPECT_NE(report.stdout_text.find("Het bestand heeft 3 beelden; dit is beeld 2\n"), std::string::npos)
        << report.stdout_text;
    const testing::BinaryRun beyond = testing::RunMurv(directory_, {"--frame", "4", "-d", "PCX", "-y", "-o", "OUT.PCX", source.name}, "");
    EXPECT_EQ(beyond.exit_code, 1);
    EXPECT_NE(beyond.stderr_text.find(std::string(source.name) + ": Dat beeld is er niet: 4 (het bestand heeft er 3)"),
              std::string::npos)
        << beyond.stderr_text;
  }
}

// A region reaching past the picture, and the inverse of a two-colour picture: the PNG
// decodes to the pixels the PCX of the same region decodes to.
TEST_F(TodayPeers, PngAndPcxOfARegionDecodeAlike) {
  ASSERT_EQ(Shell("convert src.ppm -colors 256 PNG8:p256.png && "
                  "convert src.ppm -monochrome -define png:color-type=3 p2.png"),
            0);
  struct Case {
    const char* source;
    const char* region_and_options;
  };
  for (const Case& test : {Case{"p256.png", "5\n120\n7\n80\n"},
                           Case{"p2.png", "3\n90\n2\n70\nJ\n"}}) {
    SCOPED_TRACE(test.source);
    for (const char* destination : {"PCX", "PNG"}) {
      const std::string keys = std::string(destination) + "\n" + test.region_and_options + "OUT." +
                               destination + "\nJ\nEINDE\n";
      ASSERT_EQ(testing::RunMurv(directory_, {test.source}, keys).exit_code, 0);
    }
    const Ppm pcx = Decoded("OUT.PCX");
    ASSERT_GT(pcx.width, 0);
    EXPECT_TRUE(pcx.pixels == Decoded("OUT.PNG").pixels);
    if (!pillow.empty()) {
      std::string decoded;
      ASSERT_EQ(Shell(pillow + " OUT.PNG", &decoded), 0);
      EXPECT_TRUE(ParsePpm(decoded).pixels == pcx.pixels);
    }
  }
}

}  // namespace
}  // namespace murv
