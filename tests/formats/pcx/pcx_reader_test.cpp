#include "formats/pcx/pcx_reader.h"

#include <gtest/gtest.h>

#include "driver/dispatch.h"
#include "platform/program_end.h"
#include "pcx_fixtures.h"
#include "recording_writer.h"
#include "test_support.h"

namespace murv {
namespace {

using testing::Bytes;
using testing::PcxFixture;

struct PcxRead {
  MemoryFileSystem files;
  ScriptedConsole console;
  Context context{console, files};
  PictureInfo picture;
  PaletteTable palette;
  testing::RecordingWriter writer;
  int exit_code = -1;
  const ReaderEntries reader{.scan = ScanPcx, .decode = DecodePcx, .whole = ReadWholePcx};

  explicit PcxRead(const Bytes& bytes) {
    files.Put("T.PCX", bytes);
    picture.BaseName = "T";
    picture.Extension = ".PCX";
    picture.SourceKind = SourceKind::Pcx;
  }
  // The analysis pass; false when the reader ended the program.
  bool Scan() {
    try {
      context.input.Open("T.PCX");
      OutputSettings settings;
      context.sink.Attach(settings, nullptr);
      ScanSource(context, reader, picture, palette, settings);
    } catch (const ProgramEnd& end) {
      exit_code = end.exit_code;
      return false;
    }
    return true;
  }
  void Decode(DestinationKind destination = DestinationKind::Pcx) {
    context.input.Open("T.PCX");
    OutputSettings settings = testing::WholePicture(picture, destination);
    context.sink.Attach(settings, &writer);
    DecodeSource(context, reader, picture, settings, palette);
  }
};

TEST(PcxReader, HeaderFaultsStopWithTheirMessage) {
  struct Case {
    const char* name;
    PcxFixture fixture;
    const char* message;
  };
  auto with = [](auto change) {
    PcxFixture fixture = testing::EightBitPcx(4, 2, {1, 2, 3, 4, 1, 2, 3, 4});
    change(fixture);
    return fixture;
  };
  const Case cases[] = {
      {"manufacturer 11", with([](PcxFixture& f) { f.manufacturer = 11; }),
       "Deze PCX versie wordt niet ondersteund"},
      {"version 0", with([](PcxFixture& f) { f.version = 0; }), "Deze PCX versie wordt niet ondersteund"},
      {"version 6", with([](PcxFixture& f) { f.version = 6; }), "Deze PCX versie wordt niet ondersteund"},
      {"encoding 2", with([](PcxFixture& f) { f.encoding = 2; }), "Formaat PCX file onbekend"},
      {"3 bits per pixel", with([](PcxFixture& f) { f.bits_per_pixel = 3; }), "Formaat PCX file onbekend"},
      {"4 bits in 2 planes", with([](PcxFixture& f) { f.bits_per_pixel = 4; f.planes = 2; }),
       "Formaat PCX file onbekend"},
      {"2 bits in 4 planes", with([](PcxFixture& f) { f.bits_per_pixel = 2; f.planes = 4; }),
       "Formaat PCX file onbekend"},
      {"8 bits in 3 planes of lines shorter than the picture",
       with([](PcxFixture& f) { f.planes = 3; f.bytes_per_line = 3; }), "Formaat PCX file onbekend"},
      {"width 1025", with([](PcxFixture& f) { f.x_max = 1024; }), "Plaatje te breed, max = 1024"},
      {"width 1025 from an offset origin", with([](PcxFixture& f) { f.x_min = 10; f.x_max = 1034; }),
       "Plaatje te breed, max = 1024"},
      {"width 40000: edges past the signed word", with([](PcxFixture& f) { f.x_max = 39999; }),
       "Plaatje te breed, max = 1024"},
      {"Xmax below Xmin", with([](PcxFixture& f) { f.x_min = 5; f.x_max = 2; }), "Formaat PCX file onbekend"},
      {"Ymax below Ymin", with([](PcxFixture& f) { f.y_min = 9; f.y_max = 1; }), "Formaat PCX file onbekend"},
      {"empty file", PcxFixture{}, "Bestand te kort voor een plaatje: 0 bytes, de header alleen is 128 bytes"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Bytes bytes = test.fixture.Bytes();
    if (std::string(test.name) == "empty file") bytes.clear();
    PcxRead read(bytes);
    EXPECT_FALSE(read.Scan());
    EXPECT_EQ(read.exit_code, 1);
    EXPECT_EQ(read.console.Transcript(), std::string(test.message) + "\n\nGestopt\n");
  }
}

TEST(PcxReader, AcceptedVersionsAndTheWidestPicture) {
  for (uint8_t version = 1; version <= 5; ++version) {
    PcxFixture fixture = testing::EightBitPcx(2, 1, {7, 8});
    fixture.version = version;
    PcxRead read(fixture.Bytes());
    EXPECT_TRUE(read.Scan()) << int(version);
  }
  PcxFixture wide = testing::EightBitPcx(1024, 1, {0xFF, 3});  // far too few bytes: rest is 26
  PcxRead read(wide.Bytes());
  ASSERT_TRUE(read.Scan());
  EXPECT_EQ(read.picture.Columns, 1024);
}

TEST(PcxReader, EightBitRowsRunsAndThePaletteBlock) {
  // Width 5: a run of 3 (count byte 0xC3), a literal, a run with count 0 that still
  // delivers once, then a row of 0xC1 0xC8 (a single 200).
  PcxFixture fixture = testing::EightBitPcx(5, 2, {0xC3, 9, 4, 0xC0, 5, 0xC5, 200});
  PcxRead read(fixture.Bytes());
  ASSERT_TRUE(read.Scan());
  EXPECT_EQ(read.picture.Columns, 5);
  EXPECT_EQ(read.picture.Rows, 2);
  EXPECT_TRUE(read.palette[9].Used);
  EXPECT_TRUE(read.palette[200].Used);
  EXPECT_FALSE(read.palette[26].Used);
  EXPECT_EQ(read.palette[200].Red, 200);  // the grey trailing palette replaced the header's
  EXPECT_TRUE(read.palette[255].Defined);
  EXPECT_FALSE(read.picture.Monochrome);
  read.Decode();
  EXPECT_EQ(read.writer.rows, (std::vector<std::vector<uint8_t>>{{9, 9, 9, 4, 5}, {200, 200, 200, 200, 200}}));
  EXPECT_TRUE(read.writer.order_ok);
}

TEST(PcxReader, BytesPerLineBeyondTheWidthDropsTheFiller) {
  // Width 3 stored in 4 bytes per line: the fourth byte of each row is filler.
  PcxFixture fixture = testing::EightBitPcx(3, 2, {1, 2, 3, 99, 4, 5, 6, 99});
  fixture.bytes_per_line = 4;
  PcxRead read(fixture.Bytes());
  ASSERT_TRUE(read.Scan());
  EXPECT_FALSE(read.palette[99].Used);
  read.Decode();
  EXPECT_EQ(read.writer.rows, (std::vector<std::vector<uint8_t>>{{1, 2, 3}, {4, 5, 6}}));
}

TEST(PcxReader, EightBitFileWithoutPaletteBlockKeepsTheHeaderColours) {
  PcxFixture fixture = testing::EightBitPcx(2, 1, {1, 20});
  fixture.trailing_palette.clear();
  fixture.header_palette = {0, 0, 0, 10, 20, 30};
  fixture.data.resize(900, 0);  // long enough, but no marker 769 bytes from the end
  PcxRead read(fixture.Bytes());
  ASSERT_TRUE(read.Scan());
  EXPECT_EQ(read.palette[1].Blue, 30);
  EXPECT_TRUE(read.palette[15].Defined);
  EXPECT_FALSE(read.palette[16].Defined);
  EXPECT_TRUE(read.palette[20].Used);  // used, no colour given: the census makes it white
}

TEST(PcxReader, MonochromeIsBlackAndWhiteWhateverTheHeaderPalette) {
  PcxFixture fixture;
  fixture.bits_per_pixel = 1;
  fixture.x_max = 9;  // width 10: two bytes per line, the last six bits unused
  fixture.bytes_per_line = 2;
  fixture.header_palette = {255, 0, 0, 0, 0, 255, 1, 2, 3};
  fixture.data = {0xA5, 0xC0, 0xC2, 0x00};  // 10100101 11000000, then a run of two 0 bytes
  PcxRead read(fixture.Bytes());
  ASSERT_TRUE(read.Scan());
  EXPECT_TRUE(read.picture.Monochrome);
  EXPECT_EQ(read.palette[0], (PaletteEntry{0, 0, 0, true, true}));
  EXPECT_EQ(read.palette[1], (PaletteEntry{255, 255, 255, true, true}));
  EXPECT_FALSE(read.palette[2].Defined);
  read.Decode();
  EXPECT_EQ(read.writer.rows[0], (std::vector<uint8_t>{1, 0, 1, 0, 0, 1, 0, 1, 1, 1}));
}

TEST(PcxReader, PlanarPicturesAddThePlaneValues) {
  // Four planes of one byte each: colour = plane 1 + 2 * plane 2 + 4 * plane 3 + 8 * plane 4.
  PcxFixture fixture;
  fixture.bits_per_pixel = 1;
  fixture.planes = 4;
  fixture.x_max = 7;
  fixture.y_max = 1;
  fixture.bytes_per_line = 1;
  for (int colour = 0; colour < 16; ++colour) {
    for (int component = 0; component < 3; ++component) fixture.header_palette.push_back(uint8_t(colour * 16));
  }
  // Row 1: planes 0xF0, 0xCC, 0xAA, 0xFF (bytes of 192 and more need a count byte).
  // Row 2: one run of four 0x0F fills the four planes.
  fixture.data = {0xC1, 0xF0, 0xC1, 0xCC, 0xAA, 0xC1, 0xFF, 0xC4, 0x0F};
  PcxRead read(fixture.Bytes());
  ASSERT_TRUE(read.Scan());
  EXPECT_FALSE(read.picture.Monochrome);
  read.Decode();
  EXPECT_EQ(read.writer.rows[0], (std::vector<uint8_t>{15, 11, 13, 9, 14, 10, 12, 8}));
  EXPECT_EQ(read.writer.rows[1], (std::vector<uint8_t>{0, 0, 0, 0, 15, 15, 15, 15}));
  EXPECT_EQ(read.palette[11].Red, 176);
}

TEST(PcxReader, TwoAndFourBitPixelsInOnePlaneTakeTheHeaderColours) {
  struct Case {
    const char* name;
    int bits, width, bytes_per_line;
    std::vector<uint8_t> data;
    std::vector<uint8_t> row1, row2;
  };
  const std::vector<Case> cases = {
      // 00 01 10 11, then 11 10 01 00; a CGA picture, four pixels a byte.
      {"2 bits", 2, 4, 1, {0x1B, 0xC1, 0xE4}, {0, 1, 2, 3}, {3, 2, 1, 0}},
      // Width 3 in lines of two bytes: the fourth pixel of each line is padding. The run of
      // three 0x12 fills row 2 and drops its third byte.
      {"4 bits, padded lines", 4, 3, 2, {0xC1, 0xAB, 0xCD, 0xC3, 0x12}, {10, 11, 12}, {1, 2, 1}},
      // A run does not reach into the next line: row 2 finds the end of the data (26).
      {"4 bits, a run past the line", 4, 2, 1, {0xC2, 0xF0}, {15, 0}, {1, 10}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    PcxFixture fixture;
    fixture.bits_per_pixel = static_cast<uint8_t>(test.bits);
    fixture.x_max = test.width - 1;
    fixture.y_max = 1;
    fixture.bytes_per_line = test.bytes_per_line;
    for (int colour = 0; colour < 16; ++colour) {
      fixture.header_palette.insert(fixture.header_palette.end(),
                                    {uint8_t(colour * 16), uint8_t(255 - colour), uint8_t(colour)});
    }
    fixture.data = test.data;
    PcxRead read(fixture.Bytes());
    ASSERT_TRUE(read.Scan());
    EXPECT_FALSE(read.picture.Monochrome);
    EXPECT_EQ(read.palette[test.row1.back()],
              (PaletteEntry{uint8_t(test.row1.back() * 16), uint8_t(255 - test.row1.back()),
                            test.row1.back(), true, true}));
    read.Decode();
    ASSERT_EQ(read.writer.rows.size(), 2u);
    EXPECT_EQ(read.writer.rows[0], test.row1);
    EXPECT_EQ(read.writer.rows[1], test.row2);
  }
}

TEST(PcxReader, EncodingZeroStoresTheRowsAsTheyAre) {
  struct Case {
    const char* name;
    int bits, planes, width, bytes_per_line;
    std::vector<uint8_t> data;
    std::vector<uint8_t> row1, row2;
  };
  const std::vector<Case> cases = {
      // Bytes of 192 and more are pixels, not counts; the filler byte of each line is dropped.
      {"8 bits", 8, 1, 3, 4, {0xC5, 1, 200, 9, 7, 0xFF, 0xC0, 9}, {0xC5, 1, 200}, {7, 0xFF, 0xC0}},
      {"1 bit in 2 planes", 1, 2, 8, 1, {0xF0, 0xCC, 0x0F, 0xC3}, {3, 3, 1, 1, 2, 2, 0, 0},
       {2, 2, 0, 0, 1, 1, 3, 3}},
      {"2 bits", 2, 1, 4, 1, {0xC1, 0x1B}, {3, 0, 0, 1}, {0, 1, 2, 3}},
      {"cut short: the end of data follows", 8, 1, 2, 2, {5}, {5, 26}, {26, 26}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    PcxFixture fixture;
    fixture.encoding = 0;
    fixture.bits_per_pixel = static_cast<uint8_t>(test.bits);
    fixture.planes = static_cast<uint8_t>(test.planes);
    fixture.x_max = test.width - 1;
    fixture.y_max = 1;
    fixture.bytes_per_line = test.bytes_per_line;
    fixture.data = test.data;
    PcxRead read(fixture.Bytes());
    ASSERT_TRUE(read.Scan());
    read.Decode();
    ASSERT_EQ(read.writer.rows.size(), 2u);
    EXPECT_EQ(read.writer.rows[0], test.row1);
    EXPECT_EQ(read.writer.rows[1], test.row2);
  }
}

TEST(PcxReader, ARunCrossingTheEndOfAPlanarRowAddsNothingToTheNextRow) {
  PcxFixture fixture;
  fixture.bits_per_pixel = 1;
  fixture.planes = 2;
  fixture.x_max = 7;
  fixture.y_max = 1;
  fixture.bytes_per_line = 1;
  fixture.data = {0xC5, 0xFF, 0x01, 0x02};  // five 0xFF: two fill row 1, three are dropped
  PcxRead read(fixture.Bytes());
  ASSERT_TRUE(read.Scan());
  read.Decode();
  EXPECT_EQ(read.writer.rows[0], std::vector<uint8_t>(8, 3));
  EXPECT_EQ(read.writer.rows[1], (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 2, 1}));
}

// The rows of a picture read one packet at a time, every byte past the data 26: each row
// takes planes x bytes-per-line bytes, and a plane's bits add up its value. Without
// coding every byte is a packet of itself.
std::vector<std::vector<uint8_t>> RowsPacketByPacket(const PcxFixture& fixture) {
  const int width = fixture.x_max + 1;
  const int line = fixture.bytes_per_line;
  const size_t row_bytes = static_cast<size_t>(fixture.planes) * static_cast<size_t>(line);
  size_t next = 0;
  auto byte = [&] { return next < fixture.data.size() ? fixture.data[next++] : uint8_t{26}; };
  std::vector<std::vector<uint8_t>> rows;
  for (int row = 0; row <= fixture.y_max; ++row) {
    std::vector<uint8_t> bytes;
    while (bytes.size() < row_bytes) {
      const uint8_t first = byte();
      const bool run = fixture.encoding == 1 && first >= 0xC0;
      const uint8_t data = run ? byte() : first;
      bytes.insert(bytes.end(), run ? std::max(first & 0x3F, 1) : 1, data);
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(width), 0);
    for (int column = 0; column < width; ++column) {
      if (fixture.bits_per_pixel == 8) {
        pixels[column] = bytes[column];
        continue;
      }
      for (int plane = 0; plane < fixture.planes && column < 8 * line; ++plane) {
        const uint8_t bits = bytes[static_cast<size_t>(plane * line + column / 8)];
        if (bits & (0x80 >> (column % 8))) pixels[column] = static_cast<uint8_t>(pixels[column] | 1 << plane);
      }
    }
    rows.push_back(pixels);
  }
  return rows;
}

TEST(PcxReader, RowsDecodedEightBytesAtATimeAreThoseOfOnePacketAtATime) {
  // Long pictures whose packets fall on both sides of the input buffer's end (16384 bytes
  // after the header) at every offset, runs that cross a line's end, the longest run of 63
  // and count 0, every file also cut short in the middle of a row and after a count byte;
  // the same bytes stored without coding.
  struct Case {
    const char* name;
    int bits, planes, width, bytes_per_line, height;
    bool encoded = true;
  };
  const Case cases[] = {
      {"8 bits, a filler byte", 8, 1, 999, 1000, 120},
      {"8 bits, the widest", 8, 1, 1024, 1024, 120},
      {"1 bit", 1, 1, 1017, 128, 900},
      {"4 planes", 1, 4, 640, 80, 360},
      {"3 planes of short lines", 1, 3, 20, 2, 19000},
      {"8 planes", 1, 8, 16, 2, 7200},
      {"4 planes stored as they are", 1, 4, 640, 80, 60, false},
      {"8 bits stored as they are", 8, 1, 999, 1000, 20, false},
  };
  for (const Case& test : cases) {
    for (int shift = 0; shift < 3; ++shift) {
      SCOPED_TRACE(::testing::Message() << test.name << ", shift " << shift);
      PcxFixture fixture;
      fixture.bits_per_pixel = static_cast<uint8_t>(test.bits);
      fixture.planes = static_cast<uint8_t>(test.planes);
      fixture.x_max = test.width - 1;
      fixture.y_max = test.height - 1;
      fixture.bytes_per_line = test.bytes_per_line;
      fixture.encoding = test.encoded ? 1 : 0;
      fixture.data.assign(static_cast<size_t>(shift), 7);
      unsigned seed = 99u + static_cast<unsigned>(shift);
      const size_t total = static_cast<size_t>(test.planes) * static_cast<size_t>(test.bytes_per_line) *
                           static_cast<size_t>(test.height);
      for (size_t delivered = 0; delivered < total;) {
        seed = seed * 1103515245u + 12345u;
        const unsigned kind = (seed >> 16) % 8;
        const uint8_t value = static_cast<uint8_t>(seed >> 8);
        if (kind < 4 && value < 0xC0) {
          fixture.data.push_back(value);
          ++delivered;
        } else {
          const int count = kind == 7 ? 63 : kind == 6 ? 0 : static_cast<int>(1 + (seed >> 24) % 12);
          fixture.data.insert(fixture.data.end(), {static_cast<uint8_t>(0xC0 + count), value});
          delivered += test.encoded ? static_cast<size_t>(std::max(count, 1)) : 2;
        }
      }
      const std::vector<uint8_t> whole = fixture.data;
      ASSERT_GT(whole.size(), 16385u);
      for (size_t cut : {whole.size(), whole.size() / 2 + 1, size_t{16384}, size_t{16385}}) {
        SCOPED_TRACE(cut);
        fixture.data.assign(whole.begin(), whole.begin() + static_cast<long>(cut));
        PcxRead read(fixture.Bytes());
        ASSERT_TRUE(read.Scan());
        read.Decode();
        const auto expected = RowsPacketByPacket(fixture);
        ASSERT_EQ(read.writer.rows, expected);
        std::array<bool, 256> used{};
        for (const auto& row : expected)
          for (uint8_t colour : row) used[colour] = true;
        for (int colour = 0; colour < (test.bits == 8 ? 256 : 1 << test.planes); ++colour)
          EXPECT_EQ(read.palette[colour].Used, used[colour]) << colour;
      }
    }
  }
}

TEST(PcxReader, ProgressAndTheEndOfThePass) {
  PcxRead read(testing::EightBitPcx(2, 2, {1, 2, 3, 4}).Bytes());
  ASSERT_TRUE(read.Scan());
  EXPECT_EQ(read.console.Transcript(), "Bezig met rij: 1\rBezig met rij: 2\r\nKlaar\n");
}

TEST(PcxReader, TheAnalysisFindsAColourOfTheLastRowAndCountsEveryRow) {
  // Rows of one byte, eight pixels: the analysis stops looking once every value a pixel can
  // have is seen, and not before.
  struct Case {
    const char* name;
    int planes;
    std::vector<uint8_t> data;  // a row a byte per plane
    std::vector<bool> used;
  };
  const std::vector<Case> cases = {
      {"1 bit, both in row 1", 1, {0x0F, 0x00, 0x00}, {true, true}},
      {"1 bit, 1 only in row 3", 1, {0x00, 0x00, 0x01}, {true, true}},
      {"1 bit, 1 never", 1, {0x00, 0x00, 0x00}, {true, false}},
      // Two planes: row 1 holds 0, 1 and 2; 3 comes in row 3.
      {"2 planes, 3 only in row 3", 2, {0x0F, 0x30, 0x00, 0x00, 0x01, 0x01}, {true, true, true, true}},
      {"2 planes, 3 never", 2, {0x0F, 0x30, 0x00, 0x00, 0x01, 0x02}, {true, true, true, false}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    PcxFixture fixture;
    fixture.bits_per_pixel = 1;
    fixture.planes = static_cast<uint8_t>(test.planes);
    fixture.x_max = 7;
    fixture.y_max = 2;
    fixture.bytes_per_line = 1;
    fixture.data = test.data;
    PcxRead read(fixture.Bytes());
    ASSERT_TRUE(read.Scan());
    for (int colour = 0; colour < static_cast<int>(test.used.size()); ++colour)
      EXPECT_EQ(read.palette[colour].Used, test.used[static_cast<size_t>(colour)]) << colour;
    EXPECT_EQ(read.console.Transcript(),
              "Bezig met rij: 1\rBezig met rij: 2\rBezig met rij: 3\r\nKlaar\n");
  }
  // Eight bits, rows of 256 pixels: row 1 holds every colour but `missing` (-1: none),
  // which row 3 holds when `late`.
  for (const int missing : {-1, 255, 7}) {
    for (const bool late : {true, false}) {
      if (late && missing < 0) continue;
      SCOPED_TRACE(::testing::Message() << "8 bits, missing " << missing << (late ? ", late" : ""));
      std::vector<uint8_t> packets;
      const auto pixel = [&packets](int colour) {
        if (colour >= 0xC0) packets.push_back(0xC1);
        packets.push_back(static_cast<uint8_t>(colour));
      };
      for (int column = 0; column < 256; ++column) pixel(column == missing ? 1 : column);
      for (int column = 0; column < 256; ++column) pixel(1);
      for (int column = 0; column < 256; ++column) pixel(late && column == 100 ? missing : 1);
      PcxRead read(testing::EightBitPcx(256, 3, packets).Bytes());
      ASSERT_TRUE(read.Scan());
      for (int colour = 0; colour < 256; ++colour)
        EXPECT_EQ(read.palette[colour].Used, colour != missing || late) << colour;
    }
  }
}

TEST(PcxReader, TruncatedFilesReadAsEndOfDataAtEveryCut) {
  PcxFixture fixture = testing::EightBitPcx(4, 3, {0xC4, 7, 1, 2, 3, 4, 0xC2, 200, 0xC2, 201});
  const Bytes whole = fixture.Bytes();
  for (size_t cut : {size_t{0}, size_t{1}, size_t{64}, size_t{127}, size_t{128}, size_t{129}, size_t{131},
                     size_t{137}, whole.size() - 1}) {
    SCOPED_TRACE(cut);
    Bytes bytes(whole.begin(), whole.begin() + static_cast<long>(cut));
    PcxRead read(bytes);
    if (cut < 128) {  // no whole header: no picture
      EXPECT_FALSE(read.Scan());
      EXPECT_NE(read.console.Transcript().find("Bestand te kort voor een plaatje"), std::string::npos);
      continue;
    }
    ASSERT_TRUE(read.Scan());
    read.Decode();
    ASSERT_EQ(read.writer.rows.size(), 3u);
    for (const auto& row : read.writer.rows) EXPECT_EQ(row.size(), 4u);
    if (cut == 128) {
      EXPECT_EQ(read.writer.rows[0], std::vector<uint8_t>(4, 26));
    }
  }
}

TEST(PcxReader, AHeaderPromisingFarMoreThanTheFileHoldsIsRefused) {
  // 32767 rows of 255 planes of 65535 bytes, from a 128-byte file.
  PcxFixture fixture;
  fixture.bits_per_pixel = 1;
  fixture.planes = 255;
  fixture.x_max = 1023;
  fixture.y_max = 32766;
  fixture.bytes_per_line = 65535;
  PcxRead read(fixture.Bytes());
  EXPECT_FALSE(read.Scan());
  EXPECT_EQ(read.console.Transcript(),
            "Plaatje te groot: de header belooft 1024 x 32767 pixels, meer dan een bestand van 128 bytes kan "
            "bevatten\n\nGestopt\n");
}

TEST(PcxReader, AKeyPressStopsThePassAfterTheRowUnderWay) {
  PcxRead read(testing::EightBitPcx(2, 3, {1, 2, 3, 4, 5, 6}).Bytes());
  ASSERT_TRUE(read.Scan());
  read.console.ClearTranscript();
  read.console.PressKeyAfterPolls(0);
  read.Decode();
  EXPECT_EQ(read.writer.rows.size(), 1u);
  EXPECT_EQ(read.console.Transcript(), "Bezig met rij: 1\r");
  EXPECT_TRUE(read.console.KeyWaiting());  // the key stays in the buffer
}

TEST(PcxReader, OnTheScreenThereIsNoProgressAndAKeyLeavesGraphics) {
  PcxRead read(testing::EightBitPcx(2, 3, {1, 2, 3, 4, 5, 6}).Bytes());
  ASSERT_TRUE(read.Scan());
  int closed = 0;
  read.context.screen.graphics_active = true;
  read.context.screen.close_graphics = [&] { ++closed; };
  read.console.ClearTranscript();
  read.Decode(DestinationKind::Screen);
  EXPECT_EQ(read.console.Transcript(), "\a\n");  // the bell when the picture is complete
  EXPECT_EQ(closed, 0);

  read.writer.rows.clear();
  read.console.ClearTranscript();
  read.console.PressKeyAfterPolls(1);
  read.Decode(DestinationKind::Screen);
  EXPECT_EQ(read.writer.rows.size(), 2u);
  EXPECT_EQ(read.console.Transcript(), "");  // no bell
  EXPECT_EQ(closed, 1);
}

TEST(PcxReader, TwentyFourBitPicturesHaveTheirColoursExactly) {
  // Three pixels a row, lines of four bytes (one filler), planes red, green, blue.
  PcxFixture fixture;
  fixture.x_max = 2;
  fixture.y_max = 1;
  fixture.planes = 3;
  fixture.bytes_per_line = 4;
  fixture.data = {
      // row 1: red 10 20 30 (filler 0); green a run of four 5s; blue 7, then a run of
      // four 0xC1 that reaches one byte past the line and is cut there
      10, 20, 30, 0, 0xC4, 5, 7, 0xC4, 0xC1,
      // row 2: red a run of three 200 (and the filler), green 0 1 2 0, blue 9 9 9 0
      0xC4, 200, 0, 1, 2, 0, 9, 9, 9, 0};
  fixture.header_palette.assign(48, 77);  // header colours, which no pixel has
  PcxRead read(fixture.Bytes());
  ASSERT_TRUE(read.Scan());
  EXPECT_EQ(read.picture.Columns, 3);
  EXPECT_EQ(read.picture.Rows, 2);
  read.Decode();
  const PaletteEntry expected[2][3] = {{{10, 5, 7}, {20, 5, 0xC1}, {30, 5, 0xC1}},
                                       {{200, 0, 9}, {200, 1, 9}, {200, 2, 9}}};
  ASSERT_EQ(read.writer.rows.size(), 2u);
  int defined = 0;
  for (const PaletteEntry& entry : read.palette.Entries) defined += entry.Defined;
  EXPECT_EQ(defined, 6);
  for (int row = 0; row < 2; ++row) {
    ASSERT_EQ(read.writer.rows[row].size(), 3u);
    for (int column = 0; column < 3; ++column) {
      SCOPED_TRACE(::testing::Message() << "row " << row << " column " << column);
      const PaletteEntry& entry = read.palette[read.writer.rows[row][column]];
      EXPECT_EQ(entry.Red, expected[row][column].Red);
      EXPECT_EQ(entry.Green, expected[row][column].Green);
      EXPECT_EQ(entry.Blue, expected[row][column].Blue);
      EXPECT_TRUE(entry.Used);
    }
  }
}

TEST(PcxReader, UncodedTwentyFourBitPicturesTakeEveryByteAsItStands) {
  PcxFixture fixture;
  fixture.encoding = 0;
  fixture.planes = 3;
  fixture.bytes_per_line = 2;  // one pixel and a filler
  fixture.data = {0xC5, 0, 0xFF, 0, 0x12, 0};  // 0xC5 is a colour here, not a count
  PcxRead read(fixture.Bytes());
  ASSERT_TRUE(read.Scan());
  read.Decode();
  ASSERT_EQ(read.writer.rows.size(), 1u);
  EXPECT_EQ(read.palette[read.writer.rows[0].at(0)], (PaletteEntry{0xC5, 0xFF, 0x12, true, true}));
}

}  // namespace
}  // namespace murv
