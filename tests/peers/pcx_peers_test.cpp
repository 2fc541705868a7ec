// PCX files written by ImageMagick and netpbm are read here and written back here; both
// decode in those tools pixel-identical to the source.
#include <gtest/gtest.h>

#include "peer_directory.h"
#include "test_support.h"

namespace murv {
namespace {

using testing::RunShell;

bool HavePeers(std::string& missing) {
  for (const char* tool : {"convert", "pcxtoppm", "ppmtopcx", "pnmquant"}) {
    if (!testing::HaveTool(tool)) missing += std::string(" ") + tool;
  }
  return missing.empty();
}

class PcxPeers : public testing::PeerDirectoryTest {
 protected:
  void SetUp() override {
    std::string missing;
    if (!HavePeers(missing)) GTEST_SKIP() << "peer tools not installed:" << missing;
    MakeDirectory();
  }
  // The picture as the peer decodes it: a PPM, so that two decodings compare byte by byte.
  std::string Decoded(const std::string& decoder, const std::string& file) {
    std::string ppm;
    const std::string command = decoder == "convert" ? "convert '" + file + "' -depth 8 ppm:- 2>/dev/null"
                                                     : "pcxtoppm '" + file + "' 2>/dev/null";
    EXPECT_EQ(Shell(command, &ppm), 0) << command;
    return ppm;
  }
  // Converts the whole picture to PCX through murv.
  void Convert(const std::string& source, bool monochrome, const std::string& output = "OUT.PCX") {
    Shell("rm -f '" + output + "'");
    const std::string keys = std::string("PCX\n\n\n\n\n") + (monochrome ? "\n" : "") + output + "\nEINDE\n";
    testing::BinaryRun run = testing::RunMurv(directory_, {source}, keys);
    ASSERT_EQ(run.exit_code, 0) << run.stdout_text;
  }
};

TEST_F(PcxPeers, FilesOfThePeersConvertPixelIdentical) {
  struct Case {
    const char* name;
    const char* make;
    bool monochrome;
    int bits_per_pixel;
    int planes;
  };
  const Case cases[] = {
      {"im8.pcx", "convert src.ppm -colors 256 im8.pcx", false, 8, 1},
      {"im1.pcx", "convert src.ppm -monochrome BMP3:- | convert - im1.pcx", true, 1, 1},
      {"nb1.pcx", "convert src.ppm -monochrome pbm:- | ppmtopcx > nb1.pcx", true, 1, 1},
      {"nb4.pcx", "pnmquant 16 src.ppm | ppmtopcx -planes 4 > nb4.pcx", false, 1, 4},
      {"nb8.pcx", "pnmquant 256 src.ppm | ppmtopcx -8bit > nb8.pcx", false, 8, 1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ASSERT_EQ(Shell(test.make), 0);
    testing::Bytes source = testing::ReadFile(directory_ + "/" + test.name);
    ASSERT_GT(source.size(), 128u);
    ASSERT_EQ(source[3], test.bits_per_pixel);
    ASSERT_EQ(source[65], test.planes);
    Convert(test.name, test.monochrome);
    for (const char* decoder : {"convert", "pcxtoppm"}) {
      SCOPED_TRACE(decoder);
      const std::string expected = Decoded(decoder, test.name);
      ASSERT_FALSE(expected.empty());
      EXPECT_TRUE(expected == Decoded(decoder, "OUT.PCX")) << "the written file decodes differently";
    }
  }
}

TEST_F(PcxPeers, ARegionPastTheEdgesDecodesAsAFullPicture) {
  ASSERT_EQ(Shell("convert src.ppm -colors 256 im8.pcx"), 0);
  testing::BinaryRun run = testing::RunMurv(directory_, {"im8.pcx"}, "PCX\n\n120\n\n80\nBIG.PCX\nEINDE\n");
  ASSERT_EQ(run.exit_code, 0);
  for (const char* decoder : {"convert", "pcxtoppm"}) {
    SCOPED_TRACE(decoder);
    std::string size;
    const std::string decode = std::string(decoder) == "convert" ? "convert BIG.PCX ppm:-" : "pcxtoppm BIG.PCX";
    ASSERT_EQ(Shell(decode + " 2>&1 >/dev/null | grep -ci 'warn\\|error\\|premature' || true", &size), 0);
    EXPECT_EQ(size, "0\n") << "the decoder complained";
  }
  std::string cropped, original;
  ASSERT_EQ(Shell("convert BIG.PCX -crop 97x61+0+0 +repage -depth 8 ppm:-", &cropped), 0);
  original = Decoded("convert", "im8.pcx");
  EXPECT_TRUE(cropped == original);
  std::string outside;
  ASSERT_EQ(Shell("convert BIG.PCX -crop 23x19+97+61 +repage -format '%[fx:maxima.r]' info:", &outside), 0);
}

// The samples of real files: those the reader takes convert pixel-identical; the others are
// refused with their message.
TEST_F(PcxPeers, RealSamples) {
  const std::string samples = testing::SamplesDirectory();
  if (samples.empty()) GTEST_SKIP() << "no sample pictures (../shared/samples)";
  struct Case {
    const char* file;
    const char* refusal;  // nullptr: read and converted
    bool monochrome;
    // The peers that read the sample as this program does, and the one that reads the
    // file written of it. A monochrome file is black and white here and in ImageMagick,
    // whatever its header palette, while netpbm uses that palette; and a two-colour
    // picture in other colours is written as a 1-bit file that only netpbm draws in those
    // colours.
    std::vector<std::pair<std::string, std::string>> decoders = {{"pcxtoppm", "pcxtoppm"},
                                                                 {"convert", "convert"}};
  };
  const Case cases[] = {
      {"CGA_BW.PCX", nullptr, true, {{"convert", "convert"}}},  // header palette red and black
      {"DARKSTAR.PCX", nullptr, true},
      {"DevIL-rgb4.pcx", nullptr, false},
      {"DevIL-rgb8.pcx", nullptr, false},
      {"Pillow-odd_stride.pcx", nullptr, false},
      {"Pillow-pil184.pcx", nullptr, true},
      {"commons-4plane1bppCompressed.pcx", nullptr, true, {{"pcxtoppm", "pcxtoppm"}}},  // white and red
      {"no-palette-monochrome.pcx", nullptr, true},
      {"rose.pcx", nullptr, false},
      {"animals.pcx", nullptr, false},  // version 3, three planes
      {"CGA_FSD.PCX", nullptr, false},  // 2 bits in one plane, four colours of the header
      // Encoding 0, which netpbm does not read; white and red, written as a 1-bit file.
      {"commons-1plane8bppUncompressed.pcx", nullptr, true, {{"convert", "pcxtoppm"}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.file);
    ASSERT_EQ(Shell("cp '" + samples + "/pcx/" + test.file + "' ./sample.pcx && chmod u+w sample.pcx"), 0);
    if (test.refusal != nullptr) {
      testing::BinaryRun run = testing::RunMurv(directory_, {"sample.pcx"}, "");
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_NE(run.stdout_text.find(std::string(test.refusal) + "\n\nGestopt\n"), std::string::npos);
      continue;
    }
    Convert("sample.pcx", test.monochrome);
    for (const auto& [sample_decoder, output_decoder] : test.decoders) {
      SCOPED_TRACE(sample_decoder + ", " + output_decoder);
      EXPECT_TRUE(Decoded(sample_decoder, "sample.pcx") == Decoded(output_decoder, "OUT.PCX"))
          << "decodes differently from the peer's reading of the sample";
    }
  }
}

}  // namespace
}  // namespace murv
