// The real binary showing pictures on the emulated screen, checked through its snapshot.
#include <gtest/gtest.h>

#include <functional>

#include "../pcx_fixtures.h"
#include "../png_support.h"
#include "../test_support.h"

namespace murv {
namespace {

using testing::Bytes;
using testing::PcxFixture;
using testing::RgbPicture;

// Run-length packets that hold every byte as itself.
Bytes Packets(const Bytes& row_bytes) {
  Bytes packets;
  for (uint8_t byte : row_bytes) {
    if (byte >= 0xC0) packets.push_back(0xC1);
    packets.push_back(byte);
  }
  return packets;
}

struct Picture {
  int width = 0;
  int height = 0;
  std::function<int(int, int)> colour;  // at (x, y) from 0
  std::vector<Rgb> palette;
};

// 320 x 200, 8 bits, 250 colours of a palette with every component different.
Picture EightBitPicture() {
  Picture picture{320, 200, [](int x, int y) { return (x + 3 * y) % 250; }, {}};
  for (int colour = 0; colour < 256; ++colour) {
    picture.palette.push_back({static_cast<uint8_t>(colour), static_cast<uint8_t>(colour * 7),
                               static_cast<uint8_t>(255 - colour)});
  }
  return picture;
}

// 640 x 480, four planes of one bit, 16 colours in bands.
Picture SixteenColourPicture() {
  Picture picture{640, 480, [](int x, int y) { return (x / 40 + y / 30) % 16; }, {}};
  for (int colour = 0; colour < 16; ++colour) {
    picture.palette.push_back({static_cast<uint8_t>(colour * 17), static_cast<uint8_t>(255 - colour * 16),
                               static_cast<uint8_t>(colour * 5 + 100)});
  }
  return picture;
}

Bytes PcxFile(const Picture& picture) {
  PcxFixture fixture;
  fixture.x_max = picture.width - 1;
  fixture.y_max = picture.height - 1;
  if (picture.palette.size() == 256) {
    fixture.bytes_per_line = picture.width;
    for (int y = 0; y < picture.height; ++y) {
      Bytes row;
      for (int x = 0; x < picture.width; ++x) row.push_back(static_cast<uint8_t>(picture.colour(x, y)));
      Bytes packets = Packets(row);
      fixture.data.insert(fixture.data.end(), packets.begin(), packets.end());
    }
    for (Rgb colour : picture.palette) {
      fixture.trailing_palette.insert(fixture.trailing_palette.end(), {colour.red, colour.green, colour.blue});
    }
    return fixture.Bytes();
  }
  fixture.bits_per_pixel = 1;
  fixture.planes = 4;
  fixture.bytes_per_line = picture.width / 8;
  for (Rgb colour : picture.palette) {
    fixture.header_palette.insert(fixture.header_palette.end(), {colour.red, colour.green, colour.blue});
  }
  for (int y = 0; y < picture.height; ++y) {
    for (int plane = 0; plane < 4; ++plane) {
      Bytes row(static_cast<size_t>(fixture.bytes_per_line), 0);
      for (int x = 0; x < picture.width; ++x) {
        if (picture.colour(x, y) & (1 << plane)) row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
      Bytes packets = Packets(row);
      fixture.data.insert(fixture.data.end(), packets.begin(), packets.end());
    }
  }
  return fixture.Bytes();
}

// A colour as the screen shows it: through the DAC's six bits and back.
Rgb ThroughTheDac(Rgb colour) {
  auto component = [](uint8_t value) { return DacToEightBits(static_cast<uint8_t>(value * 63 / 255)); };
  return {component(colour.red), component(colour.green), component(colour.blue)};
}

struct ScreenRun {
  testing::BinaryRun run;
  std::optional<RgbPicture> snapshot;
};

ScreenRun ShowOnScreen(const Picture& picture, const std::string& region_answers,
                       std::vector<std::string> environment = {}, const std::string& binary = MURV_BINARY) {
  const std::string directory = testing::MakeTemporaryDirectory();
  testing::WriteFile(directory + "/FOTO.PCX", PcxFile(picture));
  environment.push_back("MURV_SCREENSHOT=" + directory + "/shot.png");
  ScreenRun result;
  result.run = testing::RunMurvAt(binary, directory, {"FOTO.PCX"}, "SCHERM\n" + region_answers + "EINDE\n",
                                  environment);
  result.snapshot = testing::ReadPng(directory + "/shot.png");
  return result;
}

// Compares the snapshot with the picture's region (0-based corner), pixel by pixel; the
// screen beyond the region is black.
void ExpectShown(const RgbPicture& shot, const Picture& picture, int first_x, int first_y, int last_x, int last_y,
                 const std::function<Rgb(Rgb)>& displayed) {
  int mismatches = 0;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const int source_x = x + first_x;
      const int source_y = y + first_y;
      Rgb expected{};
      if (source_x <= last_x && source_y <= last_y) expected = displayed(picture.palette[picture.colour(source_x, source_y)]);
      if (!(shot.At(x, y) == expected) && ++mismatches <= 5) {
        ADD_FAILURE() << "at " << x << "," << y << ": " << int(shot.At(x, y).red) << "," << int(shot.At(x, y).green)
                      << "," << int(shot.At(x, y).blue) << " instead of " << int(expected.red) << ","
                      << int(expected.green) << "," << int(expected.blue);
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(ScreenEndToEnd, ShowsA256ColourPictureInTheLowMode) {
  Picture picture = EightBitPicture();
  ScreenRun screen = ShowOnScreen(picture, "\n\n\n\n");
  EXPECT_EQ(screen.run.exit_code, 0);
  ASSERT_TRUE(screen.snapshot.has_value());
  ASSERT_EQ(screen.snapshot->width, 320);
  ASSERT_EQ(screen.snapshot->height, 200);
  ExpectShown(*screen.snapshot, picture, 0, 0, 319, 199, ThroughTheDac);
  // No progress while the picture is on the screen, the bell at its end, and not one
  // terminal control sequence into the pipe.
  const std::string& text = screen.run.stdout_text;
  EXPECT_NE(text.find(testing::ExpectedBanner()), std::string::npos);
  EXPECT_NE(text.find("Wat is de laatste rij [200]: \n\a\n\nPicture FOTO.PCX"), std::string::npos)
      << testing::Visible(text);
  EXPECT_EQ(text.find('\033'), std::string::npos);
}

TEST(ScreenEndToEnd, ShowsA16ColourPictureInTheHighMode) {
  Picture picture = SixteenColourPicture();
  ScreenRun screen = ShowOnScreen(picture, "\n\n\n\n");
  EXPECT_EQ(screen.run.exit_code, 0);
  ASSERT_TRUE(screen.snapshot.has_value());
  ASSERT_EQ(screen.snapshot->width, 640);
  ASSERT_EQ(screen.snapshot->height, 480);
  ExpectShown(*screen.snapshot, picture, 0, 0, 639, 479, ThroughTheDac);
  EXPECT_EQ(screen.run.stdout_text.find('\033'), std::string::npos);
}

TEST(ScreenEndToEnd, ARegionIsShownFromTheCorner) {
  Picture picture = SixteenColourPicture();
  // Columns 101 to 420 and rows 51 to 250: 320 x 200, so the low mode.
  ScreenRun screen = ShowOnScreen(picture, "101\n420\n51\n250\n");
  EXPECT_EQ(screen.run.exit_code, 0);
  ASSERT_TRUE(screen.snapshot.has_value());
  ASSERT_EQ(screen.snapshot->width, 320);
  ExpectShown(*screen.snapshot, picture, 100, 50, 419, 249, ThroughTheDac);
}

TEST(ScreenEndToEnd, TooManyColoursForTheHighModeShowTheTopLeftInTheLowMode) {
  Picture picture = EightBitPicture();
  picture.width = 400;
  ScreenRun screen = ShowOnScreen(picture, "\n\n\n\n");
  ASSERT_TRUE(screen.snapshot.has_value());
  ASSERT_EQ(screen.snapshot->width, 320);
  ExpectShown(*screen.snapshot, picture, 0, 0, 399, 199, ThroughTheDac);
}

TEST(ScreenEndToEnd, AnEgaShowsBrightColoursInItsForeground) {
  Picture picture = SixteenColourPicture();
  ScreenRun screen = ShowOnScreen(picture, "\n\n\n\n", {"MURV_ADAPTER=EGA"});
  EXPECT_EQ(screen.run.exit_code, 0);
  ASSERT_TRUE(screen.snapshot.has_value());
  ASSERT_EQ(screen.snapshot->width, 640);
  ASSERT_EQ(screen.snapshot->height, 350);
  // Display colour 1 of the 16-colour mode with its palette as the driver leaves it: blue.
  ExpectShown(*screen.snapshot, picture, 0, 0, 639, 479, [](Rgb colour) {
    return colour.red + colour.green + colour.blue > 240 ? Rgb{0, 0, 170} : Rgb{0, 0, 0};
  });
  EXPECT_NE(screen.run.stdout_text.find("Grafische kaart gevonden EGA in 320x200 and 640x200\n\n"), std::string::npos);
}

TEST(ScreenEndToEnd, ASvgaShowsTheChosenMode) {
  Picture picture = SixteenColourPicture();
  ScreenRun screen = ShowOnScreen(picture, "\n\n\n\n", {"SVGA=4"});
  EXPECT_EQ(screen.run.exit_code, 0);
  ASSERT_TRUE(screen.snapshot.has_value());
  EXPECT_EQ(screen.snapshot->width, 800);  // 640 wide is not below 600
  EXPECT_EQ(screen.snapshot->height, 600);
  ExpectShown(*screen.snapshot, picture, 0, 0, 639, 479, ThroughTheDac);
}

// A copy of the binary in a directory of its own, with the driver files in `drivers`
// below that directory ("" for none).
std::string CopyOfTheBinary(const std::string& drivers) {
  const std::string directory = testing::MakeTemporaryDirectory();
  std::string command = "mkdir -p '" + directory + "/bin' && cp '" MURV_BINARY "' '" + directory + "/bin/murv'";
  if (!drivers.empty()) {
    command += " && mkdir -p '" + directory + "/" + drivers + "' && cp '" MURV_SOURCE_DIR "'/drivers/*.BGI '" +
               directory + "/" + drivers + "/'";
  }
  EXPECT_EQ(testing::RunShell(command), 0);
  return directory + "/bin/murv";
}

TEST(ScreenEndToEnd, DriverFilesAreFoundBesideTheProgramAndWhereItIsInstalled) {
  Picture picture = EightBitPicture();
  for (const char* drivers : {"bin", "share/murv"}) {
    SCOPED_TRACE(drivers);
    ScreenRun screen = ShowOnScreen(picture, "\n\n\n\n", {"PATH=/usr/bin:/bin"}, CopyOfTheBinary(drivers));
    EXPECT_EQ(screen.run.exit_code, 0) << screen.run.stdout_text;
    EXPECT_TRUE(screen.snapshot.has_value());
  }
}

TEST(ScreenEndToEnd, MissingDriverFilesAreReportedAndTheScreenThenFails) {
  Picture picture = EightBitPicture();
  ScreenRun screen = ShowOnScreen(picture, "\n\n\n\n", {"PATH=/usr/bin:/bin"}, CopyOfTheBinary(""));
  EXPECT_EQ(screen.run.exit_code, 1);
  EXPECT_FALSE(screen.snapshot.has_value());
  const std::string& text = screen.run.stdout_text;
  EXPECT_NE(text.find("Grafische kaart gevonden VGA in 320x200 256 kleuren en 640x480 16 kleuren\n\n"
                      "Bestand VGA256.BGI niet via PATH beschikbaar\n"
                      "Bestand EGAVGA.BGI niet via PATH beschikbaar\n"),
            std::string::npos)
      << testing::Visible(text);
  EXPECT_NE(text.find("Wat is de laatste rij [200]: \nGrafisch systeemfout: Device driver file not found (EGAVGA.BGI)\n"),
            std::string::npos)
      << testing::Visible(text);
}

TEST(ScreenEndToEnd, NoAdapterAtAll) {
  Picture picture = EightBitPicture();
  ScreenRun screen = ShowOnScreen(picture, "\n\n\n\n", {"MURV_ADAPTER=NONE"});
  EXPECT_EQ(screen.run.exit_code, 1);
  const std::string& text = screen.run.stdout_text;
  EXPECT_NE(text.find("Geen ondersteunde grafische kaart gevonden\n"), std::string::npos);
  EXPECT_EQ(text.find("niet via PATH"), std::string::npos);
  EXPECT_NE(text.find("Grafisch systeemfout: Graphics hardware not detected\n"), std::string::npos);
}

TEST(ScreenInMemory, AKeyPressDuringDecodingLeavesGraphicsWithoutTheBell) {
  testing::MemoryRun run("SCHERM\r\r\r\r\rEINDE\r");
  run.files.Put("FOTO.PCX", PcxFile(SixteenColourPicture()));
  // Graphics mode is on while the reader polls the keyboard; the key comes after 10 rows.
  run.console.PressKeyAfterPolls(10 + 480);  // the analysis pass polls once a row too
  EXPECT_EQ(run.Run({"FOTO.PCX"}), 0);
  EXPECT_EQ(run.context.screen.graphics.Vga().Mode().width, 640);
  EXPECT_FALSE(run.context.screen.graphics.Active());
  EXPECT_EQ(run.Transcript().rfind(testing::ExpectedBanner(), 0), 0u);
  EXPECT_EQ(run.Transcript().find('\a'), std::string::npos) << testing::Visible(run.Transcript());
  // The rows before the key are on the screen, the rest not.
  EXPECT_NE(run.context.screen.graphics.Vga().PixelValue(639, 5), 0);
  EXPECT_EQ(run.context.screen.graphics.Vga().PixelValue(639, 100), 0);
}

}  // namespace
}  // namespace murv
