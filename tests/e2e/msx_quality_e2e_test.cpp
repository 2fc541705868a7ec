// The palette chosen for the picture and the dithering of MSX screens, on the real binary
// in batch mode: what they write, and that without them every byte stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "formats/msx/msx_colour.h"
#include "formats/msx/msx_dither.h"
#include "pcx_fixtures.h"
#include "png_support.h"
#include "test_support.h"

namespace murv {
namespace {

using testing::Bytes;

constexpr int Width = 32;
constexpr int Height = 16;

// 32 x 16 in 256 colours of all hues and levels: more than any palette holds.
Bytes ColourfulPicture() {
  std::vector<uint8_t> packets;
  for (int row = 0; row < Height; ++row) {
    for (int column = 0; column < Width; ++column) {
      packets.push_back(0xC1);  // a run of one, so that any value may follow
      packets.push_back(static_cast<uint8_t>((row * Width + column) % 256));
    }
  }
  testing::PcxFixture fixture = testing::EightBitPcx(Width, Height, packets);
  for (int colour = 0; colour < 256; ++colour) {
    fixture.trailing_palette[3 * colour] = static_cast<uint8_t>(colour * 37);
    fixture.trailing_palette[3 * colour + 1] = static_cast<uint8_t>(colour * 91 + 40);
    fixture.trailing_palette[3 * colour + 2] = static_cast<uint8_t>(colour * 53 + 7);
  }
  return fixture.Bytes();
}

std::map<std::string, Bytes> Files(const std::string& directory) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (!entry.is_directory()) files[entry.path().filename().string()] = testing::ReadFile(entry.path().string());
  }
  return files;
}

class MsxQuality : public ::testing::Test {
 protected:
  void SetUp() override { directory_ = testing::MakeTemporaryDirectory(); }
  void TearDown() override { testing::RunShell("rm -rf '" + directory_ + "'"); }

  // murv in a fresh directory holding FOTO.PCX, and every file there afterwards.
  std::map<std::string, Bytes> Convert(const std::vector<std::string>& options,
                                       testing::BinaryRun* run_seen = nullptr) const {
    const std::string directory = testing::MakeTemporaryDirectory();
    testing::WriteFile(directory + "/FOTO.PCX", ColourfulPicture());
    std::vector<std::string> arguments = options;
    arguments.push_back("FOTO.PCX");
    const testing::BinaryRun run = testing::RunMurvWithoutInput(directory, arguments);
    EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
    if (run_seen != nullptr) *run_seen = run;
    std::map<std::string, Bytes> files = Files(directory);
    testing::RunShell("rm -rf '" + directory + "'");
    return files;
  }

  std::string directory_;
};

TEST_F(MsxQuality, WithoutDitheringEveryByteIsAsBefore) {
  for (const char* destination : {"MSX5S", "MSX6S", "MSX7S", "MSX8S", "MSX12S", "MSX5C", "MSX7C", "STP"}) {
    SCOPED_TRACE(destination);
    const std::map<std::string, Bytes> plain = Convert({"--to", destination});
    EXPECT_EQ(Convert({"--to", destination, "--dither=none"}), plain);
    // Dithering does change them: the picture has colours no screen shows as they are.
    EXPECT_NE(Convert({"--to", destination, "--dither=fs"}), plain);
    EXPECT_NE(Convert({"--to", destination, "--dither", "ordered"}), plain);
  }
}

TEST_F(MsxQuality, TheBestPaletteGoesIntoThePaletteFileAndTheLoader) {
  struct Case {
    const char* destination;
    const char* picture;
    const char* palette_file;
    const char* loader;
  };
  const Case cases[] = {
      {"MSX5S", "FOTO.SC5", "FOTO.PL5", "FOTO.LS5"},
      {"MSX6S", "FOTO.SC6", "FOTO.PL6", "FOTO.LS6"},
      {"MSX7C", "FOTO.CC7", "FOTO.PL7", "FOTO.LC7"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.destination);
    // Without the option the 256 colours get no palette file at all.
    EXPECT_EQ(Convert({"--to", test.destination}).count(test.palette_file), 0u);
    testing::BinaryRun run;
    std::map<std::string, Bytes> files =
        Convert({"--to", test.destination, "--best-palette", "--dither=fs"}, &run);
    EXPECT_EQ(run.stderr_text, "");
    ASSERT_EQ(files.count(test.palette_file), 1u);
    const Bytes& palette = files[test.palette_file];
    ASSERT_EQ(palette.size(), 39u);
    EXPECT_EQ(palette[0], 0xFE);
    EXPECT_EQ(palette[2], std::string(test.destination).starts_with("MSX7") ? 0xFA : 0x76);
    const std::string loader(files[test.loader].begin(), files[test.loader].end());
    EXPECT_NE(loader.find("20 VDP(9) = VDP(9) OR 32\r\n"), std::string::npos) << loader;
    EXPECT_NE(loader.find(std::string("40 BLOAD \"") + test.palette_file + "\",s\r\n"), std::string::npos)
        << loader;
    EXPECT_EQ(files.count(test.picture), 1u);

    // --palette-out names it; "-" writes none and keeps to the machine's palette.
    files = Convert({"--to", test.destination, "--best-palette", "--palette-out", "EIGEN.PAL"});
    EXPECT_EQ(files.count("EIGEN.PAL"), 1u);
    files = Convert({"--to", test.destination, "--best-palette", "--palette-out", "-"});
    EXPECT_EQ(files.count(test.palette_file), 0u);
    EXPECT_EQ(files, Convert({"--to", test.destination, "--palette-out", "-"}));
  }
}

TEST_F(MsxQuality, APhotoOnScreen5ComesAsCloseAsItsRegistersAllow) {
  if (!testing::HaveTool("convert") || !testing::HaveTool("compare")) GTEST_SKIP() << "ImageMagick is not installed";
  // A photo at the screen's own size, so that nothing is scaled; what the eye sees of the
  // dithered screen is its 4 x 4 box averages. The sixteen registers chosen with the care
  // the picture's size allows land at 0.041 of full scale; chosen as quickly as a sixel's
  // 256 colours are, they landed at 0.046.
  ASSERT_EQ(testing::RunShell("cd '" + directory_ + "' && convert rose: -resize '256x212!' FOTO.png"), 0);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-q", "--aspect", "1:1", "-d", "MSX5S", "-o", "FOTO.SC5", "FOTO.png"},
        std::vector<std::string>{"-q", "-d", "PNG", "-o", "TERUG.png", "FOTO.SC5"}}) {
    const testing::BinaryRun run = testing::RunMurvWithoutInput(directory_, arguments);
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  }
  std::string error;
  testing::RunShell("cd '" + directory_ + "' && convert TERUG.png -filter box -resize 25% A.png && " +
                        "convert FOTO.png -filter box -resize 25% B.png && compare -metric RMSE A.png B.png null: 2>&1",
                    &error);
  const size_t bracket = error.find('(');
  ASSERT_NE(bracket, std::string::npos) << error;
  EXPECT_LT(std::stod(error.substr(bracket + 1)), 0.0435) << error;
}

TEST_F(MsxQuality, OptionsThatDoNotApplyAreRefused) {
  struct Case {
    std::vector<std::string> arguments;
    const char* on_stderr;
  };
  const Case cases[] = {
      {{"-d", "MSX5S", "--dither=blauw", "FOTO.PCX"}, "murv: --dither: none, fs, atkinson, sierra-lite, bayer4, bayer8, ordered; niet blauw\n"},
      {{"-d", "SCHERM", "--dither=fs", "FOTO.PCX"}, "murv: optie --dither geldt niet voor bestemming SCHERM\n"},
      {{"-d", "MSX8S", "--colors=16", "FOTO.PCX"}, "murv: optie --colors geldt niet voor bestemming MSX8S\n"},
      {{"-d", "PCX", "--colors=1", "FOTO.PCX"}, "murv: --colors: 2 - 256 kleuren, niet 1\n"},
      {{"-d", "PNG", "--colors=257", "FOTO.PCX"}, "murv: --colors: 2 - 256 kleuren, niet 257\n"},
      {{"-d", "MSX8S", "--best-palette", "FOTO.PCX"},
       "murv: optie --best-palette geldt niet voor bestemming MSX8S\n"},
      {{"--best-palette", "FOTO.PCX"}, "murv: optie --best-palette alleen met --to\n"},
  };
  testing::WriteFile(directory_ + "/FOTO.PCX", ColourfulPicture());
  for (const Case& test : cases) {
    SCOPED_TRACE(test.on_stderr);
    const testing::BinaryRun run = testing::RunMurvWithoutInput(directory_, test.arguments);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.stderr_text.find(test.on_stderr), std::string::npos) << run.stderr_text;
    EXPECT_EQ(Files(directory_).size(), 1u);
  }
}

// A screen file in BSAVE form: header, then `lines` of `line_length` bytes from `byte`.
Bytes ScreenFile(int end_address, int line_length, const std::function<uint8_t(int index)>& byte) {
  Bytes file{0xFE, 0, 0, static_cast<uint8_t>(end_address & 0xFF), static_cast<uint8_t>(end_address >> 8), 0, 0};
  for (int index = 0; index < 212 * line_length; ++index) file.push_back(byte(index));
  return file;
}

TEST_F(MsxQuality, AScreen12PictureGoesToPngInItsOwnColours) {
  // Groups of many J and K, each pixel its own Y, none held at the chip's limits: far more
  // colours than the screen's fixed palette of 216 holds.
  auto group_byte = [](int index) {
    const int group = index / 4, pixel = index % 4;
    const int j = group % 13 - 6, k = (group / 13) % 13 - 6;
    const int y = 8 + (group + 5 * pixel) % 16;
    const int bits = (pixel < 2 ? k : j) & 0x3F;
    return static_cast<uint8_t>(y << 3 | (pixel % 2 == 0 ? bits & 7 : bits >> 3));
  };
  const Bytes file = ScreenFile(0xD3FF, 256, group_byte);
  testing::WriteFile(directory_ + "/YJK.SCC", file);
  const testing::BinaryRun run =
      testing::RunMurvWithoutInput(directory_, {"-d", "PNG", "-t", "MSX12S", "-o", "YJK.PNG", "YJK.SCC"});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  const std::optional<testing::RgbPicture> png = testing::ReadPng(directory_ + "/YJK.PNG");
  ASSERT_TRUE(png);
  for (int row : {0, 100, 211}) {
    for (int column = 0; column < 256; ++column) {
      YjkGroup group{};
      for (int pixel = 0; pixel < 4; ++pixel) group[pixel] = file[7 + row * 256 + column / 4 * 4 + pixel];
      const Rgb5 shown = ShownYjkGroup(group)[column % 4];
      ASSERT_EQ(png->At(column, row), (Rgb{static_cast<uint8_t>(ShownFiveBits(shown.red)),
                                           static_cast<uint8_t>(ShownFiveBits(shown.green)),
                                           static_cast<uint8_t>(ShownFiveBits(shown.blue))}))
          << "row " << row << " column " << column;
    }
  }
  // And back to screen 12 undithered, the same bytes.
  ASSERT_EQ(testing::RunMurvWithoutInput(directory_, {"-d", "MSX12S", "--dither=none", "-o", "BACK.SCC", "YJK.PNG"})
                .exit_code,
            0);
  EXPECT_EQ(testing::ReadFile(directory_ + "/BACK.SCC"), file);
}

TEST_F(MsxQuality, AScreen6PictureShowsInItsOwnPaletteFile) {
  // Every pixel colour 2; the palette file beside it makes register 2 pure blue.
  testing::WriteFile(directory_ + "/VIER.SC6", ScreenFile(0x69FF, 128, [](int) { return uint8_t{0xAA}; }));
  std::array<RegisterLevels, PaletteRegisters> registers{};
  registers[2] = {0, 0, 7};
  const PaletteFileBytes palette = MakePaletteFile(MsxMode::Screen6, registers);
  testing::WriteFile(directory_ + "/VIER.PL6", Bytes(palette.begin(), palette.end()));
  for (const std::vector<std::string>& named : {std::vector<std::string>{}, {"-p", "VIER.PL6"}}) {
    std::vector<std::string> arguments = {"-y", "-d", "PNG", "-o", "VIER.PNG"};
    arguments.insert(arguments.end(), named.begin(), named.end());
    arguments.push_back("VIER.SC6");
    const testing::BinaryRun run = testing::RunMurvWithoutInput(directory_, arguments);
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    const std::optional<testing::RgbPicture> png = testing::ReadPng(directory_ + "/VIER.PNG");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->At(10, 10), (Rgb{0, 0, 255}));
  }
}

TEST_F(MsxQuality, Screen2And4GoToPngAndBackAsTheyWere) {
  // Every segment two colours in a pattern of its own; screen 4 shows the palette table at 1B80.
  for (const char* type : {"MSX2S", "MSX4S"}) {
    SCOPED_TRACE(type);
    const bool screen4 = std::string(type) == "MSX4S";
    Bytes file{0xFE, 0x00, 0x00, 0xFF, 0x37, 0x00, 0x00};
    Bytes memory(0x3800, 0);
    for (int offset = 0; offset < 0x1800; ++offset) {
      memory[offset] = static_cast<uint8_t>(offset * 73 + 11);
      const int one = 1 + offset % 15, other = 1 + (offset / 15 + 4) % 15;
      memory[0x2000 + offset] = static_cast<uint8_t>(one << 4 | other);
    }
    for (int index = 0; index < 768; ++index) memory[0x1800 + index] = static_cast<uint8_t>(index % 256);
    if (screen4) {
      std::array<RegisterLevels, PaletteRegisters> registers{};
      for (int index = 0; index < PaletteRegisters; ++index) registers[index] = {index % 8, (index * 3) % 8, 7 - index % 8};
      const PaletteFileBytes table = MakePaletteFile(MsxMode::Screen5, registers);
      std::copy(table.begin() + 7, table.end(), memory.begin() + 0x1B80);
    }
    file.insert(file.end(), memory.begin(), memory.end());
    const std::string name = screen4 ? "TMS.SC4" : "TMS.SC2";
    testing::WriteFile(directory_ + "/" + name, file);
    ASSERT_EQ(testing::RunMurvWithoutInput(directory_, {"-y", "-d", "PNG", "-o", "TMS.PNG", name}).exit_code, 0);
    const std::optional<testing::RgbPicture> png = testing::ReadPng(directory_ + "/TMS.PNG");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 256);
    EXPECT_EQ(png->height, 192);
    const testing::BinaryRun back = testing::RunMurvWithoutInput(
        directory_, {"-y", "-d", type, "--dither=none", "--aspect", "1:1", "-o", "BACK.SCR", "TMS.PNG"});
    ASSERT_EQ(back.exit_code, 0) << back.stderr_text;
    const Bytes written = testing::ReadFile(directory_ + "/BACK.SCR");
    ASSERT_EQ(written.size(), file.size());
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 7), Bytes(file.begin(), file.begin() + 7));
    ASSERT_EQ(testing::RunMurvWithoutInput(directory_, {"-y", "-d", "PNG", "-t", type, "-o", "BACK.PNG", "BACK.SCR"}).exit_code,
              0);
    const std::optional<testing::RgbPicture> again = testing::ReadPng(directory_ + "/BACK.PNG");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->pixels, png->pixels);
    const std::string loader = Files(directory_)[screen4 ? "BACK.LS4" : "BACK.LS2"].empty()
                                   ? ""
                                   : std::string("loader");
    EXPECT_FALSE(loader.empty());
  }
}

TEST_F(MsxQuality, Screens10And11GoToPngAndBackAsTheyWere) {
  // Groups of YJK pixels (even Y: the lowest bit is the register flag) and groups of four
  // registers of colours no J and K could show together, in a palette file of 16. The
  // registers hold levels 0 and 7 only, which a PNG holds as the machine shows them.
  std::array<RegisterLevels, PaletteRegisters> registers{};
  for (int index = 0; index < PaletteRegisters; ++index) {
    registers[index] = {index % 2 * 7, index / 2 % 2 * 7, index / 4 % 2 * 7};
  }
  const PaletteFileBytes palette = MakePaletteFile(MsxMode::Screen12, registers);
  EXPECT_EQ(palette[2], 0xFA);
  testing::WriteFile(directory_ + "/YAE.PL7", Bytes(palette.begin(), palette.end()));
  auto group_byte = [](int index) {
    const int group = index / 4, pixel = index % 4;
    if (group % 3 == 2) return static_cast<uint8_t>(((group + pixel * 5) % 16) << 4 | 0x08 | pixel);
    const int j = group % 9 - 4, k = (group / 9) % 9 - 4;
    const int y = 2 * (5 + (group + pixel) % 8);
    const int bits = (pixel < 2 ? k : j) & 0x3F;
    return static_cast<uint8_t>(y << 3 | (pixel % 2 == 0 ? bits & 7 : bits >> 3));
  };
  testing::WriteFile(directory_ + "/YAE.S10", ScreenFile(0xD3FF, 256, group_byte));
  ASSERT_EQ(testing::RunMurvWithoutInput(directory_, {"-d", "PNG", "-o", "YAE.PNG", "YAE.S10"}).exit_code, 0);
  const std::optional<testing::RgbPicture> png = testing::ReadPng(directory_ + "/YAE.PNG");
  ASSERT_TRUE(png);
  std::map<std::string, Bytes> written[2];
  for (int screen : {10, 11}) {
    SCOPED_TRACE(screen);
    const std::string destination = "MSX" + std::to_string(screen) + "S";
    const testing::BinaryRun run = testing::RunMurvWithoutInput(
        directory_, {"-y", "-d", destination, "--dither=none", "--aspect", "1:1", "-p", "YAE.PL7", "YAE.PNG"});
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    const std::string picture = screen == 10 ? "YAE.SCA" : "YAE.SCB";
    const std::string loader_name = screen == 10 ? "YAE.LSA" : "YAE.LSB";
    std::map<std::string, Bytes> files = Files(directory_);
    ASSERT_EQ(files.count(picture), 1u);
    EXPECT_EQ(files[picture].size(), 7u + 212 * 256);
    EXPECT_EQ(Bytes(files["YAE.PL7"].begin(), files["YAE.PL7"].end()), Bytes(palette.begin(), palette.end()));
    const std::string loader(files[loader_name].begin(), files[loader_name].end());
    EXPECT_NE(loader.find("10 SCREEN " + std::to_string(screen) + "\r\n"), std::string::npos) << loader;
    EXPECT_NE(loader.find("40 BLOAD \"YAE.PL7\",s\r\n50 COLOR = RESTORE\r\n60 BLOAD \"" + picture + "\",S\r\n"),
              std::string::npos)
        << loader;
    written[screen - 10] = {{"picture", files[picture]}};
    ASSERT_EQ(testing::RunMurvWithoutInput(directory_, {"-y", "-d", "PNG", "-o", "BACK.PNG", picture}).exit_code, 0);
    const std::optional<testing::RgbPicture> back = testing::ReadPng(directory_ + "/BACK.PNG");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixels, png->pixels);
  }
  // The two screens hold the same bytes.
  EXPECT_EQ(written[0], written[1]);
}

}  // namespace
}  // namespace murv
