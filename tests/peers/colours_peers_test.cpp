// Files of at most N colours (--colors): PCX files of 1 bit, 4 planes and 8 bits, PNG and
// sixel files, read back by ImageMagick, netpbm, Pillow and libsixel.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <tuple>

#include "peer_directory.h"
#include "test_support.h"

namespace murv {
namespace {

// Pillow, through the system's own Python, which has it.
constexpr const char* Pillow = "/usr/bin/python3";

bool HavePeers(std::string& missing) {
  for (const char* tool : {"convert", "pcxtoppm", "sixel2png", Pillow}) {
    if (!testing::HaveTool(tool)) missing += std::string(" ") + tool;
  }
  if (missing.empty() && testing::RunShell(std::string(Pillow) + " -c 'import PIL' 2>/dev/null") != 0) {
    missing = " python3-pil";
  }
  return missing.empty();
}

// The pixels of a binary PPM, three bytes each; empty when it is none.
std::string PpmPixels(const std::string& ppm) {
  size_t position = 2;
  for (int field = 0; field < 3; ++field) {
    while (position < ppm.size() && std::isspace(static_cast<unsigned char>(ppm[position]))) ++position;
    while (position < ppm.size() && std::isdigit(static_cast<unsigned char>(ppm[position]))) ++position;
  }
  if (ppm.rfind("P6", 0) != 0 || position >= ppm.size()) return "";
  return ppm.substr(position + 1);
}

size_t DistinctColours(const std::string& pixels) {
  std::set<std::tuple<char, char, char>> colours;
  for (size_t index = 0; index + 2 < pixels.size(); index += 3) {
    colours.insert({pixels[index], pixels[index + 1], pixels[index + 2]});
  }
  return colours.size();
}

class ColoursPeers : public testing::PeerDirectoryTest {
 protected:
  void SetUp() override {
    std::string missing;
    if (!HavePeers(missing)) GTEST_SKIP() << "peer tools not installed:" << missing;
    MakeDirectory();
    // A true-colour photo-like picture of thousands of colours, odd in both sizes.
    ASSERT_EQ(Shell("convert -seed 4 -size 97x61 plasma: -blur 0x1 PNG24:photo.png"), 0);
  }
  // The picture as a peer decodes it, as PPM pixels.
  std::string Decoded(const std::string& decoder, const std::string& file) {
    std::string command;
    if (decoder == "convert") command = "convert '" + file + "' -depth 8 ppm:- 2>/dev/null";
    if (decoder == "netpbm") command = "pcxtoppm '" + file + "' 2>/dev/null";
    if (decoder == "sixel2png") command = "sixel2png < '" + file + "' | convert png:- -depth 8 ppm:-";
    if (decoder == "Pillow") {
      command = std::string(Pillow) + " -c \"import sys; from PIL import Image; "
                "Image.open('" + file + "').convert('RGB').save(sys.stdout.buffer, 'PPM')\"";
    }
    std::string ppm;
    EXPECT_EQ(Shell(command, &ppm), 0) << command;
    return PpmPixels(ppm);
  }
  testing::Bytes Convert(const std::vector<std::string>& arguments, const std::string& output) {
    std::vector<std::string> all = {"-y", "-o", output};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const testing::BinaryRun run = testing::RunMurvWithoutInput(directory_, all);
    EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
    return testing::ReadFile(directory_ + "/" + output);
  }
};

TEST_F(ColoursPeers, PcxFilesOfNColoursReadAlikeInEveryPeer) {
  struct Case {
    int colours;
    int bits_per_pixel;
    int planes;
  };
  for (const Case& test : {Case{2, 1, 1}, Case{4, 1, 4}, Case{16, 1, 4}, Case{256, 8, 1}}) {
    SCOPED_TRACE(test.colours);
    const std::string name = "OUT" + std::to_string(test.colours) + ".PCX";
    const testing::Bytes file =
        Convert({"-d", "PCX", "--colors", std::to_string(test.colours), "photo.png"}, name);
    ASSERT_GT(file.size(), 128u);
    EXPECT_EQ(file[3], test.bits_per_pixel);
    EXPECT_EQ(file[65], test.planes);
    const std::string netpbm = Decoded("netpbm", name);
    ASSERT_EQ(netpbm.size(), 97u * 61 * 3);
    EXPECT_LE(DistinctColours(netpbm), static_cast<size_t>(test.colours));
    EXPECT_GE(DistinctColours(netpbm), static_cast<size_t>(test.colours) / 2);
    // ImageMagick and Pillow show a file of one plane of 1 bit in black and white, whatever
    // its header says.
    if (test.colours == 2) continue;
    EXPECT_TRUE(Decoded("Pillow", name) == netpbm) << "Pillow decodes it differently";
    EXPECT_TRUE(Decoded("convert", name) == netpbm) << "ImageMagick decodes it differently";
  }
}

TEST_F(ColoursPeers, PngAndSixelFilesOfNColours) {
  for (int colours : {2, 16}) {
    SCOPED_TRACE(colours);
    const std::string count = std::to_string(colours);
    Convert({"-d", "PNG", "--colors", count, "photo.png"}, "OUT.png");
    const std::string png = Decoded("convert", "OUT.png");
    ASSERT_EQ(png.size(), 97u * 61 * 3);
    EXPECT_LE(DistinctColours(png), static_cast<size_t>(colours));
    EXPECT_TRUE(Decoded("Pillow", "OUT.png") == png);
    Convert({"-d", "SIXEL", "--colors", count, "--dither=ordered", "photo.png"}, "OUT.SXL");
    const std::string sixel = Decoded("sixel2png", "OUT.SXL");
    ASSERT_EQ(sixel.size(), 97u * 61 * 3);
    EXPECT_LE(DistinctColours(sixel), static_cast<size_t>(colours));
  }
}

TEST_F(ColoursPeers, APictureOfNoMoreThanNColoursIsKeptExactly) {
  // Twelve colours in a true-colour PNG, and the same as an 8-bit PCX.
  ASSERT_EQ(Shell("convert photo.png +dither -colors 12 PNG24:twelve.png && "
                  "convert twelve.png -colors 12 -type palette TWELVE.PCX"),
            0);
  const std::string source = Decoded("convert", "twelve.png");
  ASSERT_EQ(DistinctColours(source), 12u);
  for (const char* picture : {"twelve.png", "TWELVE.PCX"}) {
    SCOPED_TRACE(picture);
    Convert({"-d", "PCX", "--colors", "16", picture}, "KEPT.PCX");
    EXPECT_TRUE(Decoded("netpbm", "KEPT.PCX") == source);
    Convert({"-d", "PNG", "--colors", "12", "--dither=fs", picture}, "KEPT.png");
    EXPECT_TRUE(Decoded("Pillow", "KEPT.png") == source);
    // Fewer asked for: the colour numbers of the PCX are reduced as the true colours are.
    Convert({"-d", "PCX", "--colors", "4", picture}, "FOUR.PCX");
    const std::string four = Decoded("netpbm", "FOUR.PCX");
    ASSERT_EQ(four.size(), source.size());
    EXPECT_LE(DistinctColours(four), 4u);
    EXPECT_GE(DistinctColours(four), 3u);
  }
}

}  // namespace
}  // namespace murv
