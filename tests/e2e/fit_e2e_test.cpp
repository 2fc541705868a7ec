// Pictures of any size in a batch run, on the real binary: what each destination holds, the
// safety budget and its message, and the dialog's own limit kept.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace murv
