// The real binary: dialogs as a user meets them, round trips through every MSX type, and
// real screens from the wild.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "../../pcx_fixtures.h"
#include "../../png_support.h"
#include "../../test_support.h"
#include "formats/msx/msx_colour.h"
#include "formats/msx/msx_dither.h"
#include "msx_fixtures.h"

namespace murv::testing {
namespace {

Bytes Pattern(size_t size, int seed) {
  Bytes bytes(size);
  uint32_t state = static_cast<uint32_t>(seed) * 2654435761u + 1;
  for (uint8_t& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(state >> 16);
  }
  return bytes;
}

// A palette file with 16 different colours, levels in bits as the machine keeps them.
Bytes DistinctPaletteFile(uint8_t page) {
  Bytes bytes = {0xFE, 0x80, page, 0x9F, page, 0, 0};
  for (int index = 0; index < 16; ++index) {
    const int red = index % 8, green = (index * 3) % 8, blue = 7 - index / 2;
    bytes.push_back(static_cast<uint8_t>(red * 16 + blue));
    bytes.push_back(static_cast<uint8_t>(green));
  }
  return bytes;
}

void ExpectSameFile(const std::string& directory, const std::string& first, const std::string& second) {
  ASSERT_TRUE(FileExists(directory + "/" + second)) << second;
  EXPECT_TRUE(ReadFile(directory + "/" + first) == ReadFile(directory + "/" + second))
      << first << " and " << second << " differ";
}

TEST(MsxEndToEnd, Screen8ThroughCopyFormAndBack) {
  const std::string directory = MakeTemporaryDirectory();
  WriteFile(directory + "/FOTO.SC8", BsaveFile(0, 0xD3FF, Pattern(0xD400, 8)));
  BinaryRun first = RunMurv(directory, {"FOTO.SC8"}, "MSX8C\n\n\n\n\n\nEINDE\n");
  ASSERT_EQ(first.exit_code, 0) << first.stdout_text;
  EXPECT_EQ(ReadFile(directory + "/FOTO.CC8").size(), 4u + 256u * 212u);
  BinaryRun second = RunMurv(directory, {"FOTO.CC8"}, "MSX8S\n\n\n\n\nBACK.SC8\nEINDE\n");
  ASSERT_EQ(second.exit_code, 0) << second.stdout_text;
  ExpectSameFile(directory, "FOTO.SC8", "BACK.SC8");
  EXPECT_TRUE(FileExists(directory + "/FOTO.LC8"));
  EXPECT_TRUE(FileExists(directory + "/FOTO.LS8"));
}

TEST(MsxEndToEnd, Screens5And7KeepColourNumbersWithPaletteFiles) {
  struct Case {
    const char* screen;
    int columns;
    uint16_t end;
    uint8_t page;
  };
  for (const Case& test : {Case{"5", 256, 0x69FF, 0x76}, Case{"7", 512, 0xD3FF, 0xFA}}) {
    SCOPED_TRACE(test.screen);
    const std::string screen = test.screen;
    const std::string directory = MakeTemporaryDirectory();
    Bytes data = Pattern(test.end + 1u, test.columns);
    WriteFile(directory + "/FOTO.SC" + screen, BsaveFile(0, test.end, data));
    WriteFile(directory + "/FOTO.PL" + screen, DistinctPaletteFile(test.page));
    // Reader: the palette file dialog proposes FOTO.PL5; the writer proposes FOTO.pl5.
    BinaryRun first = RunMurv(directory, {"FOTO.SC" + screen},
                              "\nMSX" + screen + "C\n\n\n\n\n\nCOPY.PL" + screen + "\nEINDE\n");
    ASSERT_EQ(first.exit_code, 0) << first.stdout_text;
    EXPECT_NE(first.stdout_text.find("Naam palette file (ESCAPE voor geen) [FOTO.PL" + screen + "]? \n"),
              std::string::npos);
    EXPECT_NE(first.stdout_text.find("Aantal kleuren in gebruik    = 16\n"), std::string::npos);
    EXPECT_NE(first.stdout_text.find("Naam palette file (ESCAPE voor geen) [FOTO.pl" + screen +
                                     "]? COPY.PL" + screen + "\n\n"),
              std::string::npos);
    ExpectSameFile(directory, "FOTO.PL" + screen, "COPY.PL" + screen);
    const Bytes loader_bytes = ReadFile(directory + "/FOTO.LC" + screen);
    const std::string loader(loader_bytes.begin(), loader_bytes.end());
    EXPECT_NE(loader.find("40 BLOAD \"COPY.PL" + screen + "\",s\r\n"), std::string::npos);
    EXPECT_NE(loader.find("60 COPY \"FOTO.CC" + screen + "\" TO (0,0)\r\n"), std::string::npos);

    BinaryRun second = RunMurv(directory, {"FOTO.CC" + screen},
                               "COPY.PL" + screen + "\nMSX" + screen + "S\n\n\n\n\nBACK.SC" + screen +
                                   "\nBACK.PL" + screen + "\nEINDE\n");
    ASSERT_EQ(second.exit_code, 0) << second.stdout_text;
    ExpectSameFile(directory, "FOTO.SC" + screen, "BACK.SC" + screen);
    ExpectSameFile(directory, "FOTO.PL" + screen, "BACK.PL" + screen);
  }
}

TEST(MsxEndToEnd, StampsKeepTheirPixels) {
  const std::string directory = MakeTemporaryDirectory();
  Bytes data = Pattern(40 * 30 / 4, 3);
  for (uint8_t& byte : data) byte &= 0x55;  // colours 0 and 1 only
  WriteFile(directory + "/FOTO.STP", CopyFile(40, 30, data));
  BinaryRun run = RunMurv(directory, {"FOTO.STP"}, "STP\n1\n40\n1\n30\n\nBACK.STP\nEINDE\n");
  ASSERT_EQ(run.exit_code, 0) << run.stdout_text;
  EXPECT_NE(run.stdout_text.find("Invers [nee]? \n"), std::string::npos);
  EXPECT_EQ(run.stdout_text.find("Digitize"), std::string::npos);  // a monochrome source
  ExpectSameFile(directory, "FOTO.STP", "BACK.STP");
}

TEST(MsxEndToEnd, StampsMayBeWiderThanAnyScreen) {
  const std::string directory = MakeTemporaryDirectory();
  // 640 x 2, colour 0 black, 255 white in the grey palette.
  PcxFixture fixture = EightBitPcx(640, 2, {});
  for (int pixel = 0; pixel < 1280; ++pixel) {
    fixture.data.push_back(0xC1);
    fixture.data.push_back(pixel % 2 ? 0xFF : 0x00);
  }
  WriteFile(directory + "/BREED.PCX", fixture.Bytes());
  BinaryRun run = RunMurv(directory, {"BREED.PCX"}, "STP\n1\n640\n1\n2\n\n\nEINDE\n");
  ASSERT_EQ(run.exit_code, 0) << run.stdout_text;
  EXPECT_EQ(run.stdout_text.find("Onjuiste kolom/rij"), std::string::npos);
  const Bytes stamp = ReadFile(directory + "/BREED.STP");
  ASSERT_EQ(stamp.size(), 4u + 640u * 2u / 4u);
  EXPECT_EQ(Bytes(stamp.begin(), stamp.begin() + 5), (Bytes{0x80, 0x02, 2, 0, 0x44}));  // 01 00 01 00
}

TEST(MsxEndToEnd, DigitizeLevelIsAskedForColourPictures) {
  const std::string directory = MakeTemporaryDirectory();
  // Screen 8: colour 0x00 black, 0x49 dark grey (73, 73, 85: sum 231), 0xFF white.
  Bytes data(0x0200, 0xFF);
  data[0] = 0x00;
  data[1] = 0x49;
  WriteFile(directory + "/FOTO.SC8", BsaveFile(0, 0x01FF, data));
  BinaryRun run = RunMurv(directory, {"FOTO.SC8"}, "STP\n1\n8\n1\n2\n\n70\nEINDE\n");
  ASSERT_EQ(run.exit_code, 0) << run.stdout_text;
  EXPECT_NE(run.stdout_text.find("Digitize level (0 - 255) [80]? 70\n"), std::string::npos);
  // Level 70 (sum 210): black stays black, the grey turns white.
  EXPECT_EQ(ReadFile(directory + "/FOTO.STP"), (Bytes{8, 0, 2, 0, 0x40, 0x00, 0x00, 0x00}));
}

TEST(MsxEndToEnd, UnmarkedFileQuestion) {
  const std::string directory = MakeTemporaryDirectory();
  WriteFile(directory + "/FOTO.SC8", Bytes(7 + 0xD400, 0x1C));
  BinaryRun refused = RunMurv(directory, {"FOTO.SC8"}, "n\n");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.stdout_text,
            ExpectedBanner() + "Is dit wel een MSX-plaatje [J/n] N\nGeen MSX bestand\n\nGestopt\n");
  BinaryRun accepted = RunMurv(directory, {"FOTO.SC8"}, "\nEINDE\n");
  EXPECT_EQ(accepted.exit_code, 0);
  EXPECT_NE(accepted.stdout_text.find("Picture FOTO.SC8 is 256 kolommen en 212 rijen\n"),
            std::string::npos);
  EXPECT_NE(accepted.stdout_text.find("Aantal kleuren in gebruik    = 1\n"), std::string::npos);
}

// A PCX picture of 216-palette colours, four equal pixels at a time.
Bytes Screen12Source() {
  std::vector<uint8_t> packets;
  for (int row = 0; row < 212; ++row) {
    for (int column = 0; column < 256; ++column) {
      packets.push_back(0xC1);
      packets.push_back(static_cast<uint8_t>((column / 4 + row * 7) % 216));
    }
  }
  PcxFixture fixture = EightBitPcx(256, 212, packets);
  for (int colour = 0; colour < 216; ++colour) {
    fixture.trailing_palette[colour * 3] = static_cast<uint8_t>(51 * ((colour / 6) % 6));
    fixture.trailing_palette[colour * 3 + 1] = static_cast<uint8_t>(51 * (colour / 36));
    fixture.trailing_palette[colour * 3 + 2] = static_cast<uint8_t>(51 * (colour % 6));
  }
  return fixture.Bytes();
}

TEST(MsxEndToEnd, Screen12KeepsColoursWithinALevel) {
  const std::string directory = MakeTemporaryDirectory();
  WriteFile(directory + "/FOTO.PCX", Screen12Source());
  BinaryRun run = RunMurv(directory, {"FOTO.PCX"}, "MSX12S\n\n\n\n\n\nEINDE\n");
  ASSERT_EQ(run.exit_code, 0) << run.stdout_text;
  const Bytes written = ReadFile(directory + "/FOTO.SCC");
  ASSERT_EQ(written.size(), 7u + 0xD400u);
  // Read back through the binary: the same picture again.
  BinaryRun back = RunMurv(directory, {"FOTO.SCC"}, "MSX12S\n\n\n\n\nBACK.SCC\nEINDE\n");
  ASSERT_EQ(back.exit_code, 0) << back.stdout_text;
  EXPECT_NE(back.stdout_text.find("Voor scherm 12 wordt een vast palette gebruikt\n"), std::string::npos);

  MsxRead read = ReadMsx(ReadFile(directory + "/BACK.SCC"), MsxMode::Screen12, false);
  ASSERT_EQ(read.pixels.size(), 256u * 212u);
  int exact = 0;
  for (const EmittedPixel& pixel : read.pixels) {
    const int colour = ((pixel.column - 1) / 4 + (pixel.row - 1) * 7) % 216;
    const int divisors[3] = {36, 6, 1};
    for (int divisor : divisors) {
      ASSERT_LE(std::abs((pixel.colour / divisor) % 6 - (colour / divisor) % 6), 1)
          << pixel.column << "," << pixel.row << ": " << pixel.colour << " for " << colour;
    }
    if (pixel.colour == colour) ++exact;
  }
  EXPECT_GT(exact, 256 * 212 * 9 / 10);
  EXPECT_NE(ReadFile(directory + "/FOTO.LSC").size(), 0u);
}

TEST(MsxEndToEnd, RealScreensFromTheWild) {
  const std::string samples = SamplesDirectory();
  if (samples.empty()) GTEST_SKIP() << "no sample pictures here";
  struct Case {
    const char* file;
    const char* first_answers;  // the palette file
    int columns, rows;
  };
  const Case cases[] = {
      {"MSXgl-IMAGE01.S12", "", 256, 212}, {"MSXgl-IMAGE01.SC5", "\x1b", 256, 212},
      {"MSXgl-IMAGE01.SC6", "", 512, 212},         {"MSXgl-IMAGE01.SC7", "\x1b", 512, 212},
      {"MSXgl-IMAGE01.SC8", "", 256, 212},         {"MSXgl-data00_cust.sc5", "\x1b", 256, 64},
      {"SPRITE0.SC5", "\x1b", 256, 16},
      // Saved with the palette table: its rows show as pixels too.
      {"BRUSH.SC5", "\x1b", 256, 236},            {"NAKORU.SC7", "\n", 512, 250},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.file);
    const std::string directory = MakeTemporaryDirectory();
    const Bytes bytes = ReadFile(samples + "/msx/" + test.file);
    if (bytes.empty()) continue;
    WriteFile(directory + "/" + test.file, bytes);
    BinaryRun run = RunMurv(directory, {test.file},
                            std::string(test.first_answers) + "PCX\n\n\n\n\nOUT.PCX\nEINDE\n");
    ASSERT_EQ(run.exit_code, 0) << run.stdout_text;
    EXPECT_NE(run.stdout_text.find(" is " + std::to_string(test.columns) + " kolommen en " +
                                   std::to_string(test.rows) + " rijen\n"),
              std::string::npos);
    EXPECT_TRUE(FileExists(directory + "/OUT.PCX"));
  }
}

TEST(MsxEndToEnd, RealCompressedScreensAndPairsFromTheWild) {
  const std::string samples = SamplesDirectory();
  if (samples.empty()) GTEST_SKIP() << "no sample pictures here";
  struct Case {
    const char* file;
    int columns, rows;
  };
  // RYUJO256.SRA holds screen 5 data under a screen 10 name; it is read as its name says,
  // as the painting program's loader would.
  const Case cases[] = {
      {"MIKUTEA.SR5", 256, 212},  {"MIKUTEA.SR7", 512, 212},  {"MIKUTEA.SR8", 256, 212},
      {"MIKUTEA.SRA", 256, 212},  {"MIKUTEA.SRC", 256, 212},  {"TWINTEC.SRA", 256, 212},
      {"RYUJO256.SRA", 256, 212}, {"CC.SR8", 256, 212},       {"MIKUTEAI.R71", 512, 424},
      {"MIKUTEAI.S70", 512, 424},
  };
  const std::string directory = MakeTemporaryDirectory();
  for (const char* file : {"MIKUTEA.SR5", "MIKUTEA.SR7", "MIKUTEA.SR8", "MIKUTEA.SRA", "MIKUTEA.SRC",
                           "TWINTEC.SRA", "TWINTEC.PL7", "RYUJO256.SRA", "CC.SR8", "MIKUTEA.PL5",
                           "MIKUTEA.PL7", "MIKUTEAI.R70", "MIKUTEAI.R71", "MIKUTEAI.S70",
                           "MIKUTEAI.S71", "MIKUTEAI.PL7"}) {
    const Bytes bytes = ReadFile(samples + "/msx/" + file);
    if (bytes.empty()) GTEST_SKIP() << "sample " << file << " missing";
    WriteFile(directory + "/" + file, bytes);
  }
  for (const Case& test : cases) {
    SCOPED_TRACE(test.file);
    const std::string out = std::string(test.file) + ".PCX";
    BinaryRun run = RunMurv(directory, {"-d", "PCX", "-y", "-o", out, test.file}, "");
    ASSERT_EQ(run.exit_code, 0) << run.stdout_text << run.stderr_text;
    EXPECT_EQ(run.stderr_text, "");
    EXPECT_NE(run.stdout_text.find(" is " + std::to_string(test.columns) + " kolommen en " +
                                   std::to_string(test.rows) + " rijen\n"),
              std::string::npos);
  }
  // The compressed pair and the BSAVE pair are the same picture.
  ExpectSameFile(directory, "MIKUTEAI.R71.PCX", "MIKUTEAI.S70.PCX");
}

TEST(MsxEndToEnd, PaletteBanksAreChosenAndCheckedOnTheCommandLine) {
  const std::string directory = MakeTemporaryDirectory();
  // A compressed screen 5 line of colour 2, and a palette file of two banks whose
  // register 2 is red in bank 0 and blue in bank 1.
  WriteFile(directory + "/FOTO.SR5", BsaveFile(0, 3, {0x00, 0x80, 0x22}, 0xFD));
  Bytes banks(64, 0);
  banks[4] = 0x70;
  banks[32 + 4] = 0x07;
  WriteFile(directory + "/FOTO.PL5", banks);
  for (const auto& [bank, colour] : {std::pair{"0", Bytes{255, 0, 0}}, {"1", Bytes{0, 0, 255}}}) {
    SCOPED_TRACE(bank);
    BinaryRun run = RunMurv(directory, {"-d", "PNG", "-y", "--palette-bank", bank, "FOTO.SR5"}, "");
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    const std::optional<RgbPicture> png = ReadPng(directory + "/FOTO.PNG");
    ASSERT_TRUE(png);
    const Rgb shown = png->At(255, 0);
    EXPECT_EQ((Bytes{shown.red, shown.green, shown.blue}), colour);
  }
  std::remove((directory + "/FOTO.PNG").c_str());
  BinaryRun missing = RunMurv(directory, {"-d", "PNG", "--palette-bank", "2", "FOTO.SR5"}, "");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.stderr_text.find("bank 2 bestaat niet in FOTO.PL5 (2 banken)"), std::string::npos)
      << missing.stderr_text;
  EXPECT_FALSE(FileExists(directory + "/FOTO.PNG"));
  BinaryRun refused = RunMurv(directory, {"-d", "PCX", "--palette-bank", "8", "FOTO.SR5"}, "");
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.stderr_text.find("--palette-bank: bank is 0 - 7, niet 8"), std::string::npos);
}

TEST(MsxEndToEnd, Screen10InPngShowsTheYjkColoursOfScreen12AndItsRegisters) {
  const std::string directory = MakeTemporaryDirectory();
  // One group, K = 3, J = -3: pixels 1 and 3 YJK (Y 16 and 8), pixels 2 and 4 registers 5
  // and 15 (bit 3 set). The same bytes as a screen 12 file for the YJK pixels' colours.
  const Bytes group = {0x83, 0x58, 0x45, 0xFF};
  Bytes line(256, 0);
  std::copy(group.begin(), group.end(), line.begin());
  WriteFile(directory + "/FOTO.S10", BsaveFile(0, 0xFF, line));
  WriteFile(directory + "/FOTO.SCC", BsaveFile(0, 0xFF, line));
  WriteFile(directory + "/FOTO.PL7", DistinctPaletteFile(0xFA));
  for (const char* name : {"FOTO.S10", "FOTO.SCC"}) {
    BinaryRun run = RunMurv(directory, {"-d", "PNG", "-o", std::string(name) + ".PNG", name}, "");
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  }
  const std::optional<RgbPicture> screen10 = ReadPng(directory + "/FOTO.S10.PNG");
  const std::optional<RgbPicture> screen12 = ReadPng(directory + "/FOTO.SCC.PNG");
  ASSERT_TRUE(screen10 && screen12);
  const std::array<Rgb5, 4> shown = ShownYjkGroup({group[0], group[1], group[2], group[3]});
  for (const int pixel : {0, 2}) {
    SCOPED_TRACE(pixel);
    const Rgb ours = screen10->At(pixel, 0);
    const Rgb twelve = screen12->At(pixel, 0);
    EXPECT_EQ((Bytes{ours.red, ours.green, ours.blue}), (Bytes{twelve.red, twelve.green, twelve.blue}));
    EXPECT_EQ((Bytes{ours.red, ours.green, ours.blue}),
              (Bytes{static_cast<uint8_t>(ShownFiveBits(shown[pixel].red)),
                     static_cast<uint8_t>(ShownFiveBits(shown[pixel].green)),
                     static_cast<uint8_t>(ShownFiveBits(shown[pixel].blue))}));
  }
  // Registers 5 and 15 of the palette file: levels (5, 7, 5) and (7, 5, 0).
  for (const auto& [pixel, colour] : {std::pair{1, Bytes{182, 255, 182}}, {3, Bytes{255, 182, 0}}}) {
    SCOPED_TRACE(pixel);
    const Rgb ours = screen10->At(pixel, 0);
    EXPECT_EQ((Bytes{ours.red, ours.green, ours.blue}), colour);
  }
}

TEST(MsxEndToEnd, CompressedScreensAreKnownByTheirFirstByte) {
  const std::string directory = MakeTemporaryDirectory();
  const Bytes compressed = BsaveFile(0, 3, {0x00, 0x00, 0x11}, 0xFD);
  WriteFile(directory + "/FOTO.DAT", compressed);
  WriteFile(directory + "/FOTO.SC8", compressed);
  BinaryRun unknown = RunMurv(directory, {"-d", "PNG", "FOTO.DAT"}, "");
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_NE(unknown.stderr_text.find("FOTO.DAT is een gecomprimeerd MSX scherm; geef het scherm met --type"),
            std::string::npos)
      << unknown.stderr_text;
  // A BSAVE name: the screen it says, read compressed.
  BinaryRun named = RunMurv(directory, {"-d", "PNG", "FOTO.SC8"}, "");
  EXPECT_EQ(named.exit_code, 0) << named.stderr_text;
  EXPECT_NE(named.stdout_text.find("256 kolommen en 1 rijen"), std::string::npos);
  BinaryRun given = RunMurv(directory, {"-d", "PNG", "-y", "-t", "MSX10S", "FOTO.DAT"}, "");
  EXPECT_EQ(given.exit_code, 0) << given.stderr_text;
}

TEST(MsxEndToEnd, BothPagesOfAPairGivenMakeOnePicture) {
  const std::string directory = MakeTemporaryDirectory();
  WriteFile(directory + "/FOTO.R70", BsaveFile(0, 3, {0x00, 0x00, 0x11}, 0xFD));
  WriteFile(directory + "/FOTO.R71", BsaveFile(0, 3, {0x00, 0x00, 0x22}, 0xFD));
  BinaryRun run = RunMurv(directory, {"-d", "PCX", "FOTO.R70", "FOTO.R71"}, "");
  EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
  EXPECT_NE(run.stdout_text.find("FOTO.R71: gelezen met FOTO.R70 (de andere helft van het interlace plaatje)\n"),
            std::string::npos)
      << run.stdout_text;
  EXPECT_NE(run.stdout_text.find("512 kolommen en 2 rijen"), std::string::npos);
  EXPECT_EQ(run.stderr_text, "");
}

TEST(MsxEndToEnd, RealScreen12ShowsItsHues) {
  const std::string samples = SamplesDirectory();
  if (samples.empty()) GTEST_SKIP() << "no sample pictures here";
  const Bytes bytes = ReadFile(samples + "/msx/MSXgl-IMAGE01.S12");
  if (bytes.empty()) GTEST_SKIP() << "no screen 12 sample";
  MsxRead read = ReadMsx(bytes, MsxMode::Screen12, false);
  auto levels = [&](int column, int row) {
    const int colour = read.At(column, row);
    return std::array{(colour / 6) % 6, colour / 36, colour % 6};  // red, green, blue
  };
  // A red and yellow balloon: the centre is yellow, the right side red.
  const auto yellow = levels(129, 101);
  EXPECT_GE(yellow[0], 4);
  EXPECT_GE(yellow[1], 4);
  EXPECT_LE(yellow[2], 2);
  const auto red = levels(221, 61);
  EXPECT_GE(red[0], 4);
  EXPECT_LE(red[1], 1);
  EXPECT_LE(red[2], 1);
}

}  // namespace
}  // namespace murv::testing
