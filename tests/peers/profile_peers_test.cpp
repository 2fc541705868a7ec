// A photo that carries an ICC colour profile (Adobe RGB here) comes out in sRGB, as
// ImageMagick converts it, from a PNG and from a JPEG.
#include <gtest/gtest.h>

#include <cstdlib>

#include "peer_directory.h"
#include "test_support.h"

namespace murv {
namespace {

constexpr const char* AdobeRgb = "/usr/share/color/icc/ghostscript/a98.icc";
constexpr const char* Srgb = "/usr/share/color/icc/ghostscript/srgb.icc";

class ProfilePeers : public testing::PeerDirectoryTest {
 protected:
  void SetUp() override {
    if (!testing::HaveTool("convert")) GTEST_SKIP() << "convert is not installed";
    if (testing::RunShell(std::string("test -r ") + AdobeRgb + " && test -r " + Srgb) != 0) {
      GTEST_SKIP() << "no ICC profiles of Ghostscript here";
    }
    MakeDirectory();
  }
  // The first pixel as ImageMagick reads it: red, green and blue.
  std::array<int, 3> FirstPixel(const std::string& file, const std::string& conversion = "") {
    std::string text;
    EXPECT_EQ(Shell("convert '" + file + "' " + conversion + " -depth 8 -format '%[fx:int(255*p{0,0}.r+0.5)] "
                    "%[fx:int(255*p{0,0}.g+0.5)] %[fx:int(255*p{0,0}.b+0.5)]' info:",
                    &text),
              0);
    std::array<int, 3> pixel{};
    char* at = text.data();
    for (int& component : pixel) component = static_cast<int>(std::strtol(at, &at, 10));
    return pixel;
  }
};

TEST_F(ProfilePeers, APhotoWithAProfileComesOutInSrgb) {
  // A green that Adobe RGB holds and sRGB does not: its numbers change by tens.
  for (const char* source : {"green.png", "green.jpg"}) {
    SCOPED_TRACE(source);
    ASSERT_EQ(Shell(std::string("convert -size 16x8 xc:'rgb(30,200,60)' -profile ") + AdobeRgb + " -quality 98 " +
                    source),
              0);
    const std::array<int, 3> expected = FirstPixel(source, std::string("-profile ") + Srgb);
    ASSERT_GT(std::abs(expected[2] - FirstPixel(source)[2]), 10) << "the profile changes nothing";
    const testing::BinaryRun run = testing::RunMurvWithoutInput(directory_, {"-y", "-d", "PNG", "-o", "out.png", source});
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    const std::array<int, 3> got = FirstPixel("out.png");
    for (int component = 0; component < 3; ++component) {
      EXPECT_NEAR(got[component], expected[component], 3) << component;
    }
  }
}

}  // namespace
}  // namespace murv
