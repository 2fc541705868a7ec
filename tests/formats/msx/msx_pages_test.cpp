// Compressed screens (0xFD), interlaced page pairs, screens 10 and 11 and palette files of
// several banks, on fixtures written from the format's description.
#include <gtest/gtest.h>

#include "driver/source_selection.h"
#include "formats/msx/msx_colour.h"
#include "formats/msx/msx_pages.h"
#include "formats/msx/msx_source.h"
#include "msx_fixtures.h"

namespace murv::testing {
namespace {

// 0xFD, start 0, the data's size, execution address 0, then the run-length codes.
std::vector<uint8_t> CompressedFile(std::vector<uint8_t> codes) {
  return BsaveFile(0, static_cast<uint16_t>(codes.size()), std::move(codes), 0xFD);
}

bool InterlacedName(const std::string& name) {
  const std::string extension = SplitFileName(name).extension;
  return extension.size() > 1 && InterlacedExtension(extension.substr(1));
}

MsxRead ReadNamed(const std::string& name, std::vector<uint8_t> bytes, MsxMode mode,
                  MemoryFileSystem* files = nullptr, std::string keys = "\x1b",
                  bool yjk_palette = false) {
  PictureInfo picture;
  picture.SourceKind = SourceKind::Msx;
  MsxPart(picture).MsxMode = mode;
  MsxPart(picture).MsxYjkPalette = yjk_palette;
  MsxPart(picture).MsxInterlaced = InterlacedName(name);
  picture.BaseName = "FOTO";
  return RunReader(ScanMsx, DecodeMsx, name, std::move(bytes), picture, {std::move(keys), -1, files, DestinationKind::Pcx, {}});
}

TEST(MsxPages, RunCodesExpand) {
  struct Case {
    const char* name;
    std::vector<uint8_t> codes;
    std::vector<uint8_t> bytes;
    PageFault fault;
  };
  const std::vector<uint8_t> full(256, 0x11);
  const Case cases[] = {
      {"16 and above stand for themselves", {0x10, 0xFF}, {0x10, 0xFF}, PageFault::None},
      {"1 to 15 repeat the next byte", {0x03, 0x05, 0x20}, {0x05, 0x05, 0x05, 0x20}, PageFault::None},
      {"0 takes a count", {0x00, 0x02, 0x0A}, {0x0A, 0x0A}, PageFault::None},
      {"a count of 0 is 256", {0x00, 0x00, 0x11}, full, PageFault::None},
      {"a run without its byte", {0x20, 0x04}, {0x20}, PageFault::Truncated},
      {"a long run without its byte", {0x20, 0x00, 0x09}, {0x20}, PageFault::Truncated},
      {"a run past the page is cut", {0x00, 0xFF, 0x33, 0x03, 0x44}, {}, PageFault::PastScreen},
      {"a byte after a full page", {0x00, 0x00, 0x11, 0x20}, full, PageFault::PastScreen},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    MemoryFileSystem files;
    files.Put("P", test.codes);
    ScriptedConsole console("");
    InputStream input(files, console);
    input.Open("P");
    std::vector<uint8_t> bytes;
    EXPECT_EQ(ExpandRuns(input, 256, bytes), test.fault);
    if (test.fault == PageFault::PastScreen && test.bytes.empty()) {
      EXPECT_EQ(bytes.size(), 256u);
    } else {
      EXPECT_EQ(bytes, test.bytes);
    }
  }
}

TEST(MsxPages, CompressedScreensShowTheLinesTheirDataFill) {
  struct Case {
    const char* name;
    MsxMode mode;
    std::vector<uint8_t> codes;
    int columns, rows;
  };
  const Case cases[] = {
      // 129 bytes: one line of screen 5 and a byte of the next, the rest as cleared.
      {"screen 5, a line and a byte", MsxMode::Screen5, {0x00, 0x81, 0x12}, 256, 2},
      {"screen 7, one line", MsxMode::Screen7, {0x00, 0x00, 0x12}, 512, 1},
      // The whole page (palette table and sprites too): the 212 lines the screen shows.
      {"screen 8, a whole page", MsxMode::Screen8, std::vector<uint8_t>(256 * 3, 0x00), 256, 212},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    MsxRead read = ReadNamed("FOTO.SR", CompressedFile(test.codes), test.mode);
    ASSERT_EQ(read.exit_code, -1) << read.scan_transcript;
    EXPECT_EQ(read.picture.Columns, test.columns);
    EXPECT_EQ(read.picture.Rows, test.rows);
  }
  // Screen 5: high nibble left; what the data do not reach is colour 0.
  MsxRead read = ReadNamed("FOTO.SR5", CompressedFile({0x00, 0x81, 0x12}), MsxMode::Screen5);
  EXPECT_EQ(read.At(1, 1), 1);
  EXPECT_EQ(read.At(2, 1), 2);
  EXPECT_EQ(read.At(1, 2), 1);
  EXPECT_EQ(read.At(3, 2), 0);
  EXPECT_EQ(read.pixels.size(), 2u * 256u);
}

TEST(MsxPages, BrokenCompressedScreensSaySoAndKeepWhatTheyHold) {
  // Cut inside a run: the whole lines read so far stay, the message names the file.
  MsxRead cut = ReadNamed("FOTO.SR8", CompressedFile({0x00, 0x00, 0x40, 0x20, 0x00, 0x10}), MsxMode::Screen8);
  ASSERT_EQ(cut.exit_code, -1);
  EXPECT_EQ(cut.scan_transcript.substr(0, 50), "Gecomprimeerd MSX plaatje is afgebroken: FOTO.SR8\n");
  EXPECT_EQ(cut.picture.Rows, 1);
  EXPECT_EQ(cut.At(256, 1), 0x40);
  // Cut before a whole line: no picture.
  EXPECT_EQ(ReadNamed("FOTO.SR8", CompressedFile({0x20, 0x00, 0x10}), MsxMode::Screen8).exit_code, 1);
  // A header that promises more than the file holds.
  std::vector<uint8_t> short_file = CompressedFile({0x00, 0x00, 0x40});
  short_file[3] = 10;
  EXPECT_EQ(ReadNamed("FOTO.SR8", short_file, MsxMode::Screen8).scan_transcript.substr(0, 40),
            "Gecomprimeerd MSX plaatje is afgebroken:");
  // Runs past the page of screen 5 (32 KiB): the page, and a message.
  std::vector<uint8_t> codes;
  for (int run = 0; run < 130; ++run) codes.insert(codes.end(), {0x00, 0x00, 0x55});
  MsxRead past = ReadNamed("FOTO.SR5", CompressedFile(codes), MsxMode::Screen5);
  ASSERT_EQ(past.exit_code, -1);
  EXPECT_EQ(past.scan_transcript.substr(0, 51), "Gecomprimeerd MSX plaatje loopt voorbij het scherm;");
  EXPECT_EQ(past.picture.Rows, 212);
  // No data at all: no picture.
  EXPECT_EQ(ReadNamed("FOTO.SR5", CompressedFile({}), MsxMode::Screen5).exit_code, 1);
}

TEST(MsxPages, InterlacedPairsInterleaveTheirLines) {
  // Two screen 7 pages of two lines each: page 0 colours 1 and 2, page 1 colours 3 and 4.
  std::vector<uint8_t> page0(512, 0x11);
  std::fill(page0.begin() + 256, page0.end(), 0x22);
  const std::vector<uint8_t> plain_even = BsaveFile(0, 0x1FF, page0);
  const std::vector<uint8_t> compressed_odd = CompressedFile({0x00, 0x00, 0x33, 0x00, 0x00, 0x44});
  for (const char* opened : {"FOTO.S70", "FOTO.S71"}) {
    SCOPED_TRACE(opened);
    MemoryFileSystem files;
    files.Put("FOTO.S70", plain_even);
    files.Put("FOTO.S71", compressed_odd);
    const bool is_even = std::string(opened) == "FOTO.S70";
    MsxRead read = ReadNamed(opened, is_even ? plain_even : compressed_odd, MsxMode::Screen7, &files);
    ASSERT_EQ(read.exit_code, -1) << read.scan_transcript;
    EXPECT_EQ(read.picture.Rows, 4);
    EXPECT_EQ(read.picture.Columns, 512);
    constexpr int Colours[] = {1, 3, 2, 4};
    for (int row = 1; row <= 4; ++row) {
      SCOPED_TRACE(row);
      EXPECT_EQ(read.At(1, row), Colours[row - 1]);
      EXPECT_EQ(read.At(512, row), Colours[row - 1]);
    }
  }
  {
    // One half alone: a single page, and a line that says so.
    MemoryFileSystem files;
    MsxRead read = ReadNamed("FOTO.R71", compressed_odd, MsxMode::Screen7, &files);
    ASSERT_EQ(read.exit_code, -1);
    const std::string line = "De andere helft van het interlace plaatje (FOTO.R70) ontbreekt: een enkele pagina\n";
    EXPECT_EQ(read.scan_transcript.substr(0, line.size()), line);
    EXPECT_EQ(read.picture.Rows, 2);
    EXPECT_EQ(read.At(1, 2), 4);
  }
  {
    // Halves of different sizes are no picture.
    MemoryFileSystem files;
    files.Put("FOTO.S71", CompressedFile({0x00, 0x00, 0x33}));
    MsxRead read = ReadNamed("FOTO.S70", plain_even, MsxMode::Screen7, &files);
    EXPECT_EQ(read.exit_code, 1);
    EXPECT_EQ(read.scan_transcript,
              "De twee helften van het interlace plaatje verschillen in grootte: FOTO.S70 2 rijen, "
              "FOTO.S71 1\n\nGestopt\n");
  }
}

TEST(MsxPages, Screens10And11ShowPaletteRegistersWhereYSaysSo) {
  // One group: K = 0, J = 0. Pixel 1 Y 31 (bit 3 clear, so Y 30), pixel 2 register 5,
  // pixel 3 register 15, pixel 4 Y 0.
  const std::vector<uint8_t> group = {0xF0, 0x58, 0xF8, 0x00};
  std::vector<uint8_t> line(256, 0);
  std::copy(group.begin(), group.end(), line.begin());
  MemoryFileSystem files;
  std::vector<uint8_t> banks(256, 0);
  banks[2 * 5] = 0x70;  // bank 0, register 5: red 7
  banks[2 * 15 + 1] = 0x07;  // register 15: green 7
  files.Put("FOTO.PL7", banks);
  MsxRead read = ReadNamed("FOTO.SRA", BsaveFile(0, 0xFF, line), MsxMode::Screen12, &files, "\n", true);
  ASSERT_EQ(read.exit_code, -1) << read.scan_transcript;
  EXPECT_EQ(read.scan_transcript.substr(0, 49), "Naam palette file (ESCAPE voor geen) [FOTO.PL7]? ");
  EXPECT_EQ(read.At(1, 1), DecodeYjkGroup({0xF0, 0x58, 0xF8, 0x00})[0]);
  EXPECT_EQ(read.At(2, 1), YjkPaletteBase + 5);
  EXPECT_EQ(read.At(3, 1), YjkPaletteBase + 15);
  EXPECT_EQ(read.At(4, 1), 0);
  EXPECT_EQ(read.palette[YjkPaletteBase + 5], (PaletteEntry{255, 0, 0, true, true}));
  EXPECT_EQ(read.palette[YjkPaletteBase + 15], (PaletteEntry{0, 255, 0, true, true}));
  EXPECT_FALSE(read.palette[YjkPaletteBase + 1].Used);
  EXPECT_TRUE(read.palette[215].Used);
}

TEST(MsxPages, PaletteFilesOfBanks) {
  // Eight banks; register 2 of bank b has red level b.
  std::vector<uint8_t> banks(256, 0);
  for (int bank = 0; bank < 8; ++bank) banks[32 * bank + 4] = static_cast<uint8_t>(bank << 4);
  struct Case {
    const char* name;
    size_t size;
    int bank;
    PaletteFileVerdict verdict;
  };
  const Case cases[] = {
      {"bank 0", 256, 0, PaletteFileVerdict::Loaded},
      {"bank 7", 256, 7, PaletteFileVerdict::Loaded},
      {"two banks of a file of two", 64, 1, PaletteFileVerdict::Loaded},
      {"a third bank of a file of two", 64, 2, PaletteFileVerdict::NoSuchBank},
      {"one bank alone", 32, 0, PaletteFileVerdict::Loaded},
      {"neither form, short", 38, 0, PaletteFileVerdict::TooShort},
      {"neither form", 100, 0, PaletteFileVerdict::WrongMarkers},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    PaletteTable palette;
    EXPECT_EQ(LoadPaletteFile(banks.data(), test.size, palette, test.bank), test.verdict);
    if (test.verdict == PaletteFileVerdict::Loaded) {
      EXPECT_EQ(palette[2].Red, ComponentForLevel(test.bank));
      EXPECT_TRUE(palette[15].Defined);
    }
  }
  // The BSAVE form has one bank.
  std::vector<uint8_t> bsave = {0xFE, 0x80, 0x76, 0x9F, 0x76, 0, 0};
  bsave.resize(39, 0);
  PaletteTable palette;
  EXPECT_EQ(PaletteFileBanks(bsave.data(), bsave.size()), 1);
  EXPECT_EQ(LoadPaletteFile(bsave.data(), bsave.size(), palette, 1), PaletteFileVerdict::NoSuchBank);
}

}  // namespace
}  // namespace murv::testing
