// MSX screens with their palette table, as openMSX shows them after BLOAD ,S and
// COLOR=RESTORE (tools/show-in-openmsx), against murv's PCX of the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <set>
#include <string>

#include "../test_support.h"

namespace murv::testing {
namespace {

struct Rgb {
  int width = 0;
  int height = 0;
  Bytes pixels;
  const uint8_t* At(int column, int row) const {
    return &pixels[(static_cast<size_t>(row) * width + column) * 3];
  }
};

Rgb LoadRgb(const std::string& path) {
  Rgb picture;
  if (RunShell("convert '" + path + "' -depth 8 ppm:'" + path + ".ppm'") != 0) return picture;
  const Bytes bytes = ReadFile(path + ".ppm");
  size_t position = 2;
  int fields[3] = {0, 0, 0};
  for (int& field : fields) {
    while (position < bytes.size() && std::isspace(bytes[position])) ++position;
    while (position < bytes.size() && std::isdigit(bytes[position])) field = field * 10 + (bytes[position++] - '0');
  }
  ++position;
  picture.width = fields[0];
  picture.height = fields[1];
  picture.pixels.assign(bytes.begin() + static_cast<long>(position), bytes.end());
  if (picture.pixels.size() != static_cast<size_t>(picture.width) * picture.height * 3) picture.width = 0;
  return picture;
}

TEST(MsxPeers, ThePaletteTableShowsAsOnTheMachine) {
  const std::string samples = SamplesDirectory();
  if (samples.empty()) GTEST_SKIP() << "no sample pictures here";
  if (!HaveTool("openmsx") || !HaveTool("convert")) GTEST_SKIP() << "openmsx or convert is not installed";
  struct Case {
    const char* file;
    const char* screen;
    int width;  // in pixels; the screenshot shows 512 columns
  };
  for (const Case& test : {Case{"BRUSH.SC5", "5", 256}, Case{"NAKORU.SC7", "7", 512}}) {
    SCOPED_TRACE(test.file);
    const std::string directory = MakeTemporaryDirectory();
    const Bytes bytes = ReadFile(samples + "/msx/" + test.file);
    if (bytes.empty()) continue;
    WriteFile(directory + "/" + test.file, bytes);
    const BinaryRun run = RunMurv(directory, {test.file}, "\x1bPCX\n\n\n\n212\nOUT.PCX\nEINDE\n");
    ASSERT_EQ(run.exit_code, 0) << run.stdout_text;
    EXPECT_NE(run.stdout_text.find("Palette uit het bestand\n"), std::string::npos);
    ASSERT_EQ(RunShell(std::string(MURV_SOURCE_DIR) + "/tools/show-in-openmsx '" + directory + "/" +
                       test.file + "' " + test.screen + " RESTORE '" + directory + "/SHOT.png'"),
              0);
    const Rgb ours = LoadRgb(directory + "/OUT.PCX");
    const Rgb shown = LoadRgb(directory + "/SHOT.png");
    ASSERT_EQ(ours.width, test.width);
    ASSERT_EQ(shown.width, 640);
    // The screen area starts at (64, 28) of the doubled screenshot. openMSX turns the
    // chip's eight levels into components of its own, so each component of ours must
    // stand for one component value there, the same everywhere, rising with the level.
    const int horizontal = 512 / test.width;
    std::map<int, std::set<int>> shown_for;
    for (int row = 0; row < 212; ++row) {
      for (int column = 0; column < test.width; ++column) {
        const uint8_t* mine = ours.At(column, row);
        const uint8_t* theirs = shown.At(64 + column * horizontal, 28 + row * 2);
        for (int component = 0; component < 3; ++component) shown_for[mine[component]].insert(theirs[component]);
      }
    }
    int previous = -1;
    for (const auto& [component, values] : shown_for) {
      SCOPED_TRACE(component);
      ASSERT_EQ(values.size(), 1u);
      EXPECT_GT(*values.begin(), previous);
      previous = *values.begin();
    }
    EXPECT_GE(shown_for.size(), 5u);
  }
}

// The register pixels in PCX stand one to one for openMSX's colours; the YJK pixels in PNG
// (screen 12's own colours) are openMSX's exactly.
TEST(MsxPeers, Screen10PixelsShowAsOnTheMachine) {
  if (!HaveTool("openmsx") || !HaveTool("convert")) GTEST_SKIP() << "openmsx or convert is not installed";
  const std::string directory = MakeTemporaryDirectory();
  // 212 lines of groups: in the odd lines every pixel a register (bit 3 set, register from
  // the column, J and K bits from the row); in the even lines YJK pixels.
  Bytes screen = {0xFE, 0x00, 0x00, 0xFF, 0xD3, 0x00, 0x00};
  for (int row = 0; row < 212; ++row) {
    for (int column = 0; column < 256; ++column) {
      const int low = (row * 3 + column) & 7;
      screen.push_back(static_cast<uint8_t>(row % 2 == 1 ? ((column / 16) << 4) | 0x08 | low
                                                         : ((column % 16) << 4) | low));
    }
  }
  WriteFile(directory + "/FOTO.S10", screen);
  // Sixteen different registers, as a BSAVE palette file.
  Bytes palette = {0xFE, 0x80, 0xFA, 0x9F, 0xFA, 0x00, 0x00};
  for (int index = 0; index < 16; ++index) {
    palette.push_back(static_cast<uint8_t>((index % 8) * 16 + 7 - index / 2));
    palette.push_back(static_cast<uint8_t>((index * 3) % 8));
  }
  WriteFile(directory + "/FOTO.PL7", palette);
  for (const char* out : {"OUT.PCX", "OUT.PNG"}) {
    const BinaryRun run = RunMurv(directory, {"-d", std::string(out).substr(4), "-o", out, "FOTO.S10"}, "");
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  }
  ASSERT_EQ(RunShell(std::string(MURV_SOURCE_DIR) + "/tools/show-in-openmsx '" + directory +
                     "/FOTO.S10' 10 '" + directory + "/FOTO.PL7' '" + directory + "/SHOT.png'"),
            0);
  const Rgb ours = LoadRgb(directory + "/OUT.PCX");
  const Rgb shown = LoadRgb(directory + "/SHOT.png");
  ASSERT_EQ(ours.width, 256);
  ASSERT_EQ(shown.width, 640);
  // Each component of a register pixel here stands for one component value there. openMSX
  // draws the YJK screens four pixels to the right of the others.
  std::map<int, std::set<int>> shown_for;
  std::set<int> registers_seen;
  for (int row = 1; row < 212; row += 2) {
    for (int column = 0; column < 256; ++column) {
      const uint8_t* mine = ours.At(column, row);
      const uint8_t* theirs = shown.At(64 + 8 + column * 2, 28 + row * 2);
      for (int component = 0; component < 3; ++component) shown_for[mine[component]].insert(theirs[component]);
      registers_seen.insert(mine[0] << 16 | mine[1] << 8 | mine[2]);
    }
  }
  for (const auto& [component, values] : shown_for) {
    SCOPED_TRACE(component);
    EXPECT_EQ(values.size(), 1u);
  }
  EXPECT_EQ(registers_seen.size(), 16u);
  const Rgb colours = LoadRgb(directory + "/OUT.PNG");
  ASSERT_EQ(colours.width, 256);
  int differing = 0;
  std::set<int> yjk_seen;
  for (int row = 0; row < 212; row += 2) {
    for (int column = 0; column < 256; ++column) {
      const uint8_t* mine = colours.At(column, row);
      const uint8_t* theirs = shown.At(64 + 8 + column * 2, 28 + row * 2);
      if (!std::equal(mine, mine + 3, theirs)) ++differing;
      yjk_seen.insert(mine[0] << 16 | mine[1] << 8 | mine[2]);
    }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_GE(yjk_seen.size(), 50u);
}

// A photo written to screen 10 shows on the machine as murv reads it back: its YJK pixels
// exactly, its register pixels one to one; and it looks like the photo.
TEST(MsxPeers, AWrittenScreen10ShowsAsOnTheMachine) {
  if (!HaveTool("openmsx") || !HaveTool("convert")) GTEST_SKIP() << "openmsx or convert is not installed";
  const std::string directory = MakeTemporaryDirectory();
  ASSERT_EQ(RunShell("cd '" + directory + "' && convert rose: -resize 256x212! FOTO.PNG"), 0);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-d", "MSX10S", "FOTO.PNG"}, {"-d", "PNG", "-o", "BACK.PNG", "FOTO.SCA"}}) {
    const BinaryRun run = RunMurv(directory, arguments, "");
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  }
  ASSERT_EQ(RunShell(std::string(MURV_SOURCE_DIR) + "/tools/show-in-openmsx '" + directory + "/FOTO.SCA' 10 '" +
                     directory + "/FOTO.PL7' '" + directory + "/SHOT.png'"),
            0);
  const Bytes file = ReadFile(directory + "/FOTO.SCA");
  ASSERT_EQ(file.size(), 7u + 212 * 256);
  const Rgb source = LoadRgb(directory + "/FOTO.PNG");
  const Rgb ours = LoadRgb(directory + "/BACK.PNG");
  const Rgb shown = LoadRgb(directory + "/SHOT.png");
  ASSERT_EQ(ours.width, 256);
  ASSERT_EQ(shown.width, 640);
  int differing = 0;
  int register_pixels = 0;
  long difference = 0;
  std::map<int, std::set<int>> shown_for;
  for (int row = 0; row < 212; ++row) {
    for (int column = 0; column < 256; ++column) {
      const uint8_t* mine = ours.At(column, row);
      const uint8_t* theirs = shown.At(64 + 8 + column * 2, 28 + row * 2);
      for (int component = 0; component < 3; ++component) difference += std::abs(theirs[component] - source.At(column, row)[component]);
      if ((file[7 + row * 256 + column] & 0x08) == 0) {
        differing += !std::equal(mine, mine + 3, theirs);
        continue;
      }
      ++register_pixels;
      for (int component = 0; component < 3; ++component) shown_for[mine[component] << 2 | component].insert(theirs[component]);
    }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(register_pixels, 0);
  for (const auto& [component, values] : shown_for) {
    SCOPED_TRACE(component);
    EXPECT_EQ(values.size(), 1u);
  }
  // Each component on average within a few levels of the photo's.
  EXPECT_LT(static_cast<double>(difference) / (212 * 256 * 3), 10.0);
}

}  // namespace
}  // namespace murv::testing
