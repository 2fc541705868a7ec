#include <gtest/gtest.h>

#include "formats/msx/msx_colour.h"
#include "msx_fixtures.h"

namespace murv::testing {
namespace {

TEST(MsxReaderHeader, RowsFollowFromTheByteCountDividedFirst) {
  struct Case {
    const char* name;
    MsxMode mode;
    uint16_t start, end;
    int columns, rows;
  };
  const Case cases[] = {
      {"screen 5 picture area", MsxMode::Screen5, 0x0000, 0x69FF, 256, 212},
      // 118 blocks of 256 and a remainder: the palette and sprite area show as rows.
      {"screen 5 with palette area", MsxMode::Screen5, 0x0000, 118 * 256 + 100, 256, 236},
      {"screen 5 one block", MsxMode::Screen5, 0x7800, 0x78FF, 256, 2},
      {"screen 6", MsxMode::Screen6, 0x0000, 0x69FF, 512, 212},
      {"screen 7", MsxMode::Screen7, 0x0000, 0xD3FF, 512, 212},
      {"screen 8", MsxMode::Screen8, 0x0000, 0xD3FF, 256, 212},
      {"screen 12", MsxMode::Screen12, 0x0000, 0xD3FF, 256, 212},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    MsxRead read = ReadMsx(BsaveFile(test.start, test.end, {}), test.mode, false, "\x1b");
    EXPECT_EQ(read.exit_code, -1);
    EXPECT_EQ(read.picture.Columns, test.columns);
    EXPECT_EQ(read.picture.Rows, test.rows);
  }
}

TEST(MsxReaderHeader, HeadersThatGiveNoRowAreNotMsxFiles) {
  struct Case {
    const char* name;
    MsxMode mode;
    uint16_t start, end;
  };
  const Case cases[] = {
      {"end just below start", MsxMode::Screen5, 0x1000, 0x0FFF},
      {"200 bytes for screen 5", MsxMode::Screen5, 0x0000, 199},
      {"the whole 64 KiB counts 0", MsxMode::Screen8, 0x0000, 0xFFFF},
      {"511 bytes for screen 7", MsxMode::Screen7, 0x8000, 0x81FE},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    MsxRead read = ReadMsx(BsaveFile(test.start, test.end, {}), test.mode, false);
    EXPECT_EQ(read.exit_code, 1);
    EXPECT_EQ(read.scan_transcript, "Geen MSX bestand\n\nGestopt\n");
  }
}

TEST(MsxReaderHeader, CopyHeadersWithoutRowsOrColumnsAreRefused) {
  for (auto [width, height] : {std::pair{0, 10}, {10, 0}, {65535, 10}, {10, 65535}, {32768, 1}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    MsxRead read = ReadMsx(CopyFile(static_cast<uint16_t>(width), static_cast<uint16_t>(height), {}),
                           MsxMode::Screen8, true);
    EXPECT_EQ(read.exit_code, 1);
    EXPECT_EQ(read.scan_transcript, "Geen MSX bestand\n\nGestopt\n");
  }
}

TEST(MsxReaderHeader, UnmarkedFileAsksAndTakesTheWholePictureArea) {
  // Seven header bytes that are no header: skipped all the same.
  std::vector<uint8_t> file = {'G', 'I', 'F', '8', '9', 'a', 0, 0xAB};
  {
    MsxRead read = ReadMsx(file, MsxMode::Screen5, false, "n\n");
    EXPECT_EQ(read.exit_code, 1);
    EXPECT_EQ(read.scan_transcript,
              "Is dit wel een MSX-plaatje [J/n] N\nGeen MSX bestand\n\nGestopt\n");
  }
  for (const char* answer : {"J\n", "\n", "JA\n"}) {
    SCOPED_TRACE(answer);
    MsxRead read = ReadMsx(file, MsxMode::Screen5, false, std::string(answer) + "\x1b");
    EXPECT_EQ(read.exit_code, -1);
    EXPECT_EQ(read.picture.Rows, 424);  // 0000-D3FF on a screen of 128-byte lines
    EXPECT_EQ(read.At(1, 1), 0xA);
    EXPECT_EQ(read.At(2, 1), 0xB);
    EXPECT_EQ(read.scan_transcript.rfind("Is dit wel een MSX-plaatje [J/n] ", 0), 0u);
  }
}

TEST(MsxReaderLayout, BsaveRowsAreWholeScreenLinesLeftPixelInTheTopBits) {
  struct Case {
    const char* name;
    MsxMode mode;
    uint16_t end;
    std::vector<uint8_t> first_bytes;
    std::vector<int> first_pixels;
  };
  const Case cases[] = {
      {"screen 5", MsxMode::Screen5, 0x00FF, {0x12, 0x34}, {1, 2, 3, 4}},
      {"screen 7", MsxMode::Screen7, 0x01FF, {0xF0, 0x0E}, {15, 0, 0, 14}},
      {"screen 6", MsxMode::Screen6, 0x01FF, {0x1B, 0xE4}, {0, 1, 2, 3, 3, 2, 1, 0}},
      {"screen 8", MsxMode::Screen8, 0x01FF, {0xE3, 0x1C}, {0xE3, 0x1C}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::vector<uint8_t> data(test.end + 1, 0);
    std::copy(test.first_bytes.begin(), test.first_bytes.end(), data.begin());
    data.back() = 0x21;  // the last byte of the last row
    MsxRead read = ReadMsx(BsaveFile(0, test.end, data), test.mode, false, "\x1b");
    ASSERT_EQ(read.exit_code, -1);
    ASSERT_EQ(read.pixels.size(), static_cast<size_t>(read.picture.Columns * read.picture.Rows));
    for (size_t index = 0; index < test.first_pixels.size(); ++index) {
      EXPECT_EQ(read.pixels[index], (EmittedPixel{static_cast<int>(index) + 1, 1, test.first_pixels[index]}));
    }
    const EmittedPixel last = read.pixels.back();
    EXPECT_EQ(last.row, read.picture.Rows);
    EXPECT_EQ(last.column, read.picture.Columns);
    EXPECT_EQ(last.colour, 0x21 & ((1 << MsxBitsPerPixel(test.mode)) - 1));
  }
}

TEST(MsxReaderLayout, CopyFormPacksAcrossRowsAndDropsThePadding) {
  // Screen 5, 3 x 3: nine nibbles in five bytes; the low half of the fifth is padding.
  MsxRead read = ReadMsx(CopyFile(3, 3, {0x12, 0x34, 0x56, 0x78, 0x9F}), MsxMode::Screen5, true,
                         "\x1b");
  ASSERT_EQ(read.pixels.size(), 9u);
  EXPECT_EQ(read.At(1, 2), 4);  // the low nibble of the second byte starts row 2
  EXPECT_EQ(read.At(3, 3), 9);
  EXPECT_EQ(read.At(1, 4), -1);

  // STP, 5 x 2: two-bit pixels, ten in three bytes.
  read = ReadMsx(CopyFile(5, 2, {0x1B, 0xE4, 0x40}), MsxMode::Stp, true);
  ASSERT_EQ(read.pixels.size(), 10u);
  const int expected[2][5] = {{0, 1, 2, 3, 3}, {2, 1, 0, 1, 0}};
  for (int row = 1; row <= 2; ++row) {
    for (int column = 1; column <= 5; ++column) {
      EXPECT_EQ(read.At(column, row), expected[row - 1][column - 1]) << column << "," << row;
    }
  }
  EXPECT_TRUE(read.palette[0].Used && read.palette[1].Used && read.palette[2].Used);
  EXPECT_EQ(read.palette[0], (PaletteEntry{255, 255, 255, true, true}));
}

TEST(MsxReaderLayout, TruncatedFilesReadOnAsEndOfFileBytes) {
  MsxRead read = ReadMsx(BsaveFile(0, 0x69FF, {0x12}), MsxMode::Screen5, false, "\x1b");
  ASSERT_EQ(read.exit_code, -1);
  ASSERT_EQ(read.pixels.size(), 256u * 212u);
  EXPECT_EQ(read.At(1, 1), 1);
  EXPECT_EQ(read.At(3, 1), 1);  // 26 = 0x1A
  EXPECT_EQ(read.At(4, 1), 0xA);
  EXPECT_EQ(read.At(256, 212), 0xA);
  EXPECT_NE(read.decode_transcript.find("Klaar"), std::string::npos);

  read = ReadMsx(CopyFile(7, 5, {}), MsxMode::Screen8, true);
  ASSERT_EQ(read.pixels.size(), 35u);
  EXPECT_EQ(read.At(7, 5), 26);
}

TEST(MsxReaderProgress, RowsAreCountedAndClosedWithKlaar) {
  MsxRead read = ReadMsx(BsaveFile(0, 0x01FF, {}), MsxMode::Screen8, false);
  EXPECT_EQ(Visible(read.scan_transcript), "Rij 1<CR>Rij 2<CR>\nKlaar\n");
  EXPECT_EQ(Visible(read.decode_transcript), "Rij 1<CR>Rij 2<CR>\nKlaar\n");
  read = ReadMsx(CopyFile(2, 2, {1, 2, 3, 4}), MsxMode::Screen8, true);
  EXPECT_EQ(Visible(read.decode_transcript), "Rij 1<CR>Rij 2<CR>Rij 3<CR>\nKlaar\n");
}

TEST(MsxReaderProgress, AKeyStopsTheConversion) {
  // BSAVE form: after the row in which the key came, without "Klaar".
  MsxRead read = ReadMsx(BsaveFile(0, 0x03FF, {}), MsxMode::Screen8, false, {}, 1);
  EXPECT_EQ(read.pixels.size(), 2u * 256u);
  EXPECT_EQ(Visible(read.decode_transcript), "Rij 1<CR>Rij 2<CR>\n");
  // COPY form: "Klaar" follows all the same, from the file's rows and from those past its end.
  for (const Bytes& data : {Bytes{}, Bytes{1, 2, 3, 4, 5, 6, 7, 8}}) {
    read = ReadMsx(CopyFile(2, 4, data), MsxMode::Screen8, true, {}, 0);
    EXPECT_EQ(read.pixels.size(), 2u);
    EXPECT_EQ(Visible(read.decode_transcript), "Rij 1<CR>Rij 2<CR>\nKlaar\n");
  }
  // Rows past the end of the file name no row after the last.
  read = ReadMsx(CopyFile(2, 2, {1}), MsxMode::Screen8, true);
  EXPECT_EQ(Visible(read.decode_transcript), "Rij 1<CR>Rij 2<CR>\nKlaar\n");
}

TEST(MsxReaderProgress, OnTheScreenTheProgressIsSilentAndAKeyLeavesGraphics) {
  MsxRead read = ReadMsx(BsaveFile(0, 0x01FF, {}), MsxMode::Screen8, false, {}, -1, nullptr,
                         DestinationKind::Screen);
  EXPECT_EQ(Visible(read.decode_transcript), "<07>\n");  // the bell, then a wait for a key
  EXPECT_FALSE(read.graphics_left);
  for (bool copy_form : {false, true}) {
    SCOPED_TRACE(copy_form ? "COPY form" : "BSAVE form");
    const std::vector<uint8_t> file =
        copy_form ? CopyFile(2, 4, {}) : BsaveFile(0, 0x03FF, {});
    read = ReadMsx(file, MsxMode::Screen8, copy_form, {}, 0, nullptr, DestinationKind::Screen);
    EXPECT_TRUE(read.graphics_left);
    EXPECT_EQ(Visible(read.decode_transcript), copy_form ? "<07>\n" : "\n");
  }
}

TEST(MsxReaderColours, Screen12GroupsAreDecodedWhenComplete) {
  std::vector<uint8_t> data(0xD400, 0);
  // Group 1: white; group 2: Y 16 with J = K = -16, which the chip shows as pure blue.
  const std::vector<uint8_t> groups = {0xF8, 0xF8, 0xF8, 0xF8, 0x80, 0x86, 0x80, 0x86};
  std::copy(groups.begin(), groups.end(), data.begin());
  MsxRead read = ReadMsx(BsaveFile(0, 0xD3FF, data), MsxMode::Screen12, false);
  EXPECT_EQ(read.scan_transcript.rfind("Voor scherm 12 wordt een vast palette gebruikt\n", 0), 0u);
  ASSERT_EQ(read.pixels.size(), 256u * 212u);
  for (int column = 1; column <= 4; ++column) EXPECT_EQ(read.At(column, 1), 215);
  for (int column = 5; column <= 8; ++column) EXPECT_EQ(read.At(column, 1), 5);
  EXPECT_EQ(read.At(9, 1), 0);
  for (int colour = 0; colour < 256; ++colour) {
    EXPECT_EQ(read.palette[colour].Used, colour < 216) << colour;
  }
}

TEST(MsxReaderColours, FixedPalettesByScreen) {
  MsxRead screen6 = ReadMsx(BsaveFile(0, 0x01FF, {0x1B}), MsxMode::Screen6, false);
  EXPECT_EQ(screen6.palette[3], (PaletteEntry{109, 219, 109, true, true}));
  EXPECT_FALSE(screen6.palette[4].Defined);
  MsxRead screen8 = ReadMsx(BsaveFile(0, 0x00FF, {}), MsxMode::Screen8, false);
  // 0x72 = green 3, red 4, blue 2.
  EXPECT_EQ(screen8.palette[0x72], (PaletteEntry{146, 109, 170, true, false}));
  EXPECT_EQ(screen8.palette[0xFF], (PaletteEntry{255, 255, 255, true, false}));
}

// The palette file dialog of screens 5 and 7.
struct PaletteCase {
  const char* name;
  std::string keys;
  std::vector<uint8_t> file;  // put as FOTO.PL5 when not empty
  std::string transcript;
  PaletteEntry entry2;
};

std::vector<uint8_t> PaletteFile(uint8_t start_low, uint8_t page, size_t size = 39) {
  std::vector<uint8_t> bytes(39, 0);
  bytes[0] = 0xFE;
  bytes[1] = start_low;  // start address xx80
  bytes[2] = page;
  bytes[3] = 0x9F;       // end address xx9F
  bytes[4] = page;
  bytes[7 + 4] = 0x13;  // register 2: red 1, blue 3
  bytes[8 + 4] = 0x06;  //             green 6
  bytes.resize(size);
  return bytes;
}

TEST(MsxReaderColours, PaletteFileDialog) {
  const PaletteEntry from_file{36, 219, 109, true, false};
  const PaletteEntry by_default{36, 219, 36, true, false};
  const std::string prompt = "Naam palette file (ESCAPE voor geen) [FOTO.PL5]? ";
  const PaletteCase cases[] = {
      {"proposed name", "\n", PaletteFile(0x80, 0x76), prompt + "\n", from_file},
      {"screen 7 layout", "foto.pl5\n", PaletteFile(0x80, 0xFA), prompt + "FOTO.PL5\n", from_file},
      {"escape", "\x1b", PaletteFile(0x80, 0x76), prompt + "\n", by_default},
      {"a missing file says so and asks again", "X.PL5\n\x1b", {},
       prompt + "X.PL5\nKan palette file niet openen: X.PL5\n" + prompt + "\n", by_default},
      {"backspace corrects, slash and backslash separate", "A\x08\\B/C\n\x1b", {},
       prompt + "A\b \b\\B/C\nKan palette file niet openen: \\B/C\n" + prompt + "\n", by_default},
      {"38 bytes", "\n", PaletteFile(0x80, 0x76, 38),
       prompt + "\nGeen of onjuiste palette file\n", by_default},
      {"wrong start", "\n", PaletteFile(0x00, 0x76), prompt + "\n", by_default},
  };
  for (const PaletteCase& test : cases) {
    SCOPED_TRACE(test.name);
    MemoryFileSystem files;
    if (!test.file.empty()) files.Put("FOTO.PL5", test.file);
    MsxRead read = ReadMsx(CopyFile(2, 1, {0x20}), MsxMode::Screen5, true, test.keys, -1, &files);
    ASSERT_EQ(read.exit_code, -1);
    EXPECT_EQ(read.scan_transcript.substr(0, test.transcript.size()), test.transcript);
    EXPECT_EQ(read.palette[2], (PaletteEntry{test.entry2.Red, test.entry2.Green, test.entry2.Blue,
                                             true, true}));
    EXPECT_TRUE(read.palette[15].Defined);
  }
}

// A BSAVE image from 0 to the end of the palette table at `table` (0x7680 or 0xFA80): row 1
// starts with colours 2 and 3; register 2 of the table holds red 5, green 3, blue 2.
std::vector<uint8_t> ScreenWithPaletteTable(uint16_t table, uint16_t end = 0) {
  if (end == 0) end = static_cast<uint16_t>(table + 0x1F);
  std::vector<uint8_t> data(static_cast<size_t>(end) + 1, 0);
  data[0] = 0x23;
  if (table + 5u < data.size()) {
    data[table + 4] = 0x52;  // register 2: 0RRR0BBB
    data[table + 5] = 0x03;  //             00000GGG
  }
  return BsaveFile(0, end, data);
}

TEST(MsxReaderColours, APaletteTableSavedWithThePictureIsItsPalette) {
  const PaletteEntry saved{182, 109, 73, true, true};
  const PaletteEntry from_file{36, 219, 109, true, true};
  const PaletteEntry by_default{36, 219, 36, true, true};
  const std::string prompt = "Naam palette file (ESCAPE voor geen) [FOTO.PL5]? ";
  const std::string taken = "Palette uit het bestand\n";
  std::vector<uint8_t> cut_short = ScreenWithPaletteTable(0x7680);
  cut_short.pop_back();
  struct Case {
    const char* name;
    MsxMode mode;
    std::vector<uint8_t> picture;
    std::string keys;
    std::vector<uint8_t> palette_file;  // put as FOTO.PL5 when not empty
    std::string transcript;
    PaletteEntry entry2;
  };
  const std::vector<Case> cases = {
      {"escape", MsxMode::Screen5, ScreenWithPaletteTable(0x7680), "\x1b", {}, prompt + "\n" + taken, saved},
      {"the proposed file is not there", MsxMode::Screen5, ScreenWithPaletteTable(0x7680), "\n", {},
       prompt + "\n" + taken, saved},
      {"a typed name that is not there is asked again", MsxMode::Screen5,
       ScreenWithPaletteTable(0x7680), "X\n\x1b", {}, prompt + "X\nKan palette file niet openen: X\n" + prompt + "\n" + taken,
       saved},
      {"a palette file wins", MsxMode::Screen5, ScreenWithPaletteTable(0x7680), "\n",
       PaletteFile(0x80, 0x76), prompt + "\nRij 1", from_file},
      {"a short palette file", MsxMode::Screen5, ScreenWithPaletteTable(0x7680), "\n",
       PaletteFile(0x80, 0x76, 38), prompt + "\nGeen of onjuiste palette file\n" + taken, saved},
      {"screen 7", MsxMode::Screen7, ScreenWithPaletteTable(0xFA80), "\x1b", {},
       "Naam palette file (ESCAPE voor geen) [FOTO.PL7]? \n" + taken, saved},
      {"screen 6 takes four registers", MsxMode::Screen6, ScreenWithPaletteTable(0x7680), "", {},
       taken + "Rij 1", saved},
      {"a file ending before the table", MsxMode::Screen5, ScreenWithPaletteTable(0x7680, 0x769E),
       "\x1b", {}, prompt + "\nRij 1", by_default},
      {"a file shorter than its header", MsxMode::Screen5, cut_short, "\x1b", {}, prompt + "\nRij 1",
       by_default},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    MemoryFileSystem files;
    if (!test.palette_file.empty()) files.Put("FOTO.PL5", test.palette_file);
    MsxRead read = ReadMsx(test.picture, test.mode, false, test.keys, -1, &files);
    ASSERT_EQ(read.exit_code, -1);
    EXPECT_EQ(read.scan_transcript.substr(0, test.transcript.size()), test.transcript);
    EXPECT_EQ(read.palette[2], test.entry2);
    EXPECT_EQ(read.palette[4].Defined, test.mode != MsxMode::Screen6);
    // The pixels are read from the start of the picture, after the table was looked at:
    // the first byte holds colours 2 and 3 (00 10 00 11 in two-bit pixels).
    if (test.mode == MsxMode::Screen6) {
      EXPECT_EQ(read.At(4, 1), 3);
    } else {
      EXPECT_EQ(read.At(2, 1), 3);
    }
  }
  // Screen 8 has no palette: its table is none of its colours.
  MsxRead screen8 = ReadMsx(ScreenWithPaletteTable(0xFA80), MsxMode::Screen8, false);
  EXPECT_EQ(screen8.scan_transcript.find(taken), std::string::npos);
  EXPECT_EQ(screen8.palette[2], (PaletteEntry{0, 0, 170, true, false}));
}

TEST(MsxReaderColours, Screen7ProposesPl7) {
  MsxRead read = ReadMsx(CopyFile(2, 1, {0x20}), MsxMode::Screen7, true, "\x1b");
  EXPECT_EQ(read.scan_transcript.rfind("Naam palette file (ESCAPE voor geen) [FOTO.PL7]? \n", 0), 0u);
}

}  // namespace
}  // namespace murv::testing
