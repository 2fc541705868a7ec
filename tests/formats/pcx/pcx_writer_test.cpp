#include "formats/pcx/pcx_writer.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace murv {
namespace {

using testing::Bytes;

// Writes the pixels (rows of colour numbers, possibly shorter than the region) through a
// PCX writer for a region of width x height, as EmitPixel would deliver them.
struct PcxWrite {
  MemoryFileSystem files;
  ScriptedConsole console;
  Context context{console, files};
  PictureInfo picture;
  PaletteTable palette;
  OutputSettings settings;

  PcxWrite(int width, int height, std::initializer_list<int> used_colours) {
    settings.FirstColumn = 1;
    settings.LastColumn = static_cast<int16_t>(width);
    settings.FirstRow = 1;
    settings.LastRow = static_cast<int16_t>(height);
    settings.DestinationKind = DestinationKind::Pcx;
    picture.Columns = static_cast<int16_t>(width);
    picture.Rows = static_cast<int16_t>(height);
    for (int colour : used_colours) {
      palette[colour] = {static_cast<uint8_t>(colour), 100, static_cast<uint8_t>(255 - colour), true, true};
    }
    picture.UsedColours = static_cast<int16_t>(used_colours.size());
  }
  Bytes Write(const std::vector<std::vector<int>>& rows) {
    PcxWriter writer;
    EXPECT_TRUE(context.output.OpenNamed("OUT.PCX"));
    writer.Open(context, settings, picture, palette);
    for (size_t row = 0; row < rows.size(); ++row) {
      for (size_t column = 0; column < rows[row].size(); ++column) {
        writer.Pixel(static_cast<int>(column + 1), static_cast<int>(row + 1), static_cast<uint8_t>(rows[row][column]));
      }
    }
    writer.Finish(palette);
    context.output.Close();
    return *files.Get("OUT.PCX");
  }
};

int Word(const Bytes& bytes, size_t offset) { return bytes[offset] | (bytes[offset + 1] << 8); }
Bytes Data(const Bytes& file, size_t trailer = 0) {
  return Bytes(file.begin() + 128, file.end() - static_cast<long>(trailer));
}

TEST(PcxWriter, HeaderOfAnEightBitFile) {
  PcxWrite write(9, 2, {3, 4, 5});
  Bytes file = write.Write({{3, 4, 5, 3, 4, 5, 3, 4, 5}, {3, 3, 3, 3, 3, 3, 3, 3, 3}});
  ASSERT_GE(file.size(), 128u + 769u);
  EXPECT_EQ((Bytes(file.begin(), file.begin() + 4)), (Bytes{10, 5, 1, 8}));
  EXPECT_EQ(Word(file, 4), 0);
  EXPECT_EQ(Word(file, 8), 8);    // Xmax
  EXPECT_EQ(Word(file, 10), 1);   // Ymax
  EXPECT_EQ(Word(file, 12), 9);   // width as resolution
  EXPECT_EQ(Word(file, 14), 2);
  EXPECT_EQ(file[65], 1);         // planes
  EXPECT_EQ(Word(file, 66), 9);   // odd width, no filler
  for (size_t offset : {size_t{16}, size_t{63}, size_t{64}, size_t{68}, size_t{127}}) EXPECT_EQ(file[offset], 0);
  // Pixel bytes are the colour numbers; each row is its own run.
  EXPECT_EQ(Data(file, 769), (Bytes{3, 4, 5, 3, 4, 5, 3, 4, 5, 0xC9, 3}));
  const size_t block = file.size() - 769;
  EXPECT_EQ(file[block], 12);
  EXPECT_EQ(file[block + 1 + 3 * 5], 5);            // red of colour 5
  EXPECT_EQ(file[block + 1 + 3 * 5 + 2], 250);      // blue of colour 5
}

TEST(PcxWriter, RowsAtOnceGiveTheSameBytesAsPixelByPixel) {
  // Runs of every length around 63 and single bytes on both sides of 192.
  std::vector<std::vector<int>> rows(3);
  unsigned seed = 12345;
  for (auto& row : rows) {
    while (row.size() < 700) {
      seed = seed * 1103515245 + 12345;
      const int value = (seed >> 16) % 4 == 0 ? 191 + (seed >> 8) % 3 : (seed >> 20) % 256;
      const int length = (seed >> 12) % 5 == 0 ? 60 + (seed >> 4) % 8 : 1 + (seed >> 24) % 3;
      row.insert(row.end(), static_cast<size_t>(length), value);
    }
    row.resize(700);
  }
  PcxWrite one_by_one(700, 3, {1, 2, 3});
  const Bytes expected = one_by_one.Write(rows);
  PcxWrite at_once(700, 3, {1, 2, 3});
  PcxWriter writer;
  ASSERT_TRUE(at_once.context.output.OpenNamed("OUT.PCX"));
  writer.Open(at_once.context, at_once.settings, at_once.picture, at_once.palette);
  for (int row = 0; row < 3; ++row) {
    std::vector<uint8_t> bytes(rows[row].begin(), rows[row].end());
    writer.Pixels(1, row + 1, bytes.data(), 300);  // a row in two pieces
    writer.Pixels(301, row + 1, bytes.data() + 300, 400);
  }
  writer.Finish(at_once.palette);
  at_once.context.output.Close();
  EXPECT_EQ(*at_once.files.Get("OUT.PCX"), expected);
}

TEST(PcxWriter, RowsInTwoPiecesAtEveryCutGiveTheSameBytesAsPixelByPixel) {
  // Runs that reach the longest (63) at each place of an eight-pixel step and past a cut,
  // a run that goes on over the cut, changes on either side of it; for 1-bit files also
  // colours the picture does not use, which take the number of the other used colour.
  struct Case {
    const char* name;
    std::initializer_list<int> used;
    std::vector<int> row;
  };
  auto runs = [](std::initializer_list<std::pair<int, int>> parts) {
    std::vector<int> row;
    for (auto [value, length] : parts) row.insert(row.end(), static_cast<size_t>(length), value);
    return row;
  };
  const Case cases[] = {
      {"long runs around 63", {1, 2, 200}, runs({{5, 63}, {200, 64}, {5, 1}, {7, 70}, {200, 126}, {9, 2}})},
      {"the longest ends at every offset", {1, 2, 3},
       runs({{4, 1}, {5, 63}, {4, 2}, {5, 63}, {6, 3}, {5, 63}, {4, 4}, {5, 63}, {4, 5}, {5, 127}})},
      {"singles and pairs on both sides of 192", {1, 2, 3},
       runs({{191, 1}, {192, 1}, {191, 2}, {255, 1}, {0, 1}, {192, 2}, {191, 1}, {191, 1}, {1, 9}})},
      {"two colours", {3, 9}, runs({{3, 5}, {9, 13}, {3, 520}, {9, 1}, {3, 8}, {9, 8}, {3, 1}})},
      {"two colours and unused ones", {3, 9}, runs({{3, 9}, {0, 7}, {9, 17}, {255, 1}, {9, 30}, {4, 3}})},
      {"one colour used", {9}, runs({{9, 20}, {0, 3}, {9, 40}, {1, 1}})},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const int width = static_cast<int>(test.row.size());
    const std::vector<uint8_t> bytes(test.row.begin(), test.row.end());
    PcxWrite one_by_one(width, 2, test.used);
    const Bytes expected = one_by_one.Write({test.row, test.row});
    for (int cut = 0; cut <= width; ++cut) {
      SCOPED_TRACE(cut);
      PcxWrite at_once(width, 2, test.used);
      PcxWriter writer;
      ASSERT_TRUE(at_once.context.output.OpenNamed("OUT.PCX"));
      writer.Open(at_once.context, at_once.settings, at_once.picture, at_once.palette);
      for (int row = 1; row <= 2; ++row) {
        writer.Pixels(1, row, bytes.data(), cut);
        writer.Pixels(cut + 1, row, bytes.data() + cut, width - cut);
      }
      writer.Finish(at_once.palette);
      at_once.context.output.Close();
      ASSERT_EQ(*at_once.files.Get("OUT.PCX"), expected);
    }
  }
}

TEST(PcxWriter, RunLengthCoding) {
  struct Case {
    const char* name;
    std::vector<int> row;
    Bytes data;
  };
  const Case cases[] = {
      {"64 equal bytes below 192", std::vector<int>(64, 7), {0xFF, 7, 7}},
      {"64 equal bytes of 192 or more", std::vector<int>(64, 200), {0xFF, 200, 0xC1, 200}},
      {"a single 200 gets a count", {200}, {0xC1, 200}},
      {"a single 191 does not", {191}, {191}},
      {"pairs", {1, 1, 2}, {0xC2, 1, 2}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    PcxWrite write(static_cast<int>(test.row.size()), 2, {1, 2, 7});
    Bytes file = write.Write({test.row});
    // The second row never arrives: it lies inside the picture, so the file keeps one row.
    EXPECT_EQ(Data(file, 769), test.data);
  }
}

TEST(PcxWriter, TwoColoursGiveAOneBitFileWithRenumberedColours) {
  // Colours 1 and 15 are stored as 0 and 1; width 10 makes two bytes per line.
  PcxWrite write(10, 2, {1, 15});
  Bytes file = write.Write({{15, 1, 15, 1, 1, 1, 1, 1, 15, 15}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}});
  EXPECT_EQ(file[3], 1);
  EXPECT_EQ(Word(file, 66), 2);
  EXPECT_EQ((Bytes(file.begin() + 16, file.begin() + 22)), (Bytes{1, 100, 254, 15, 100, 240}));
  EXPECT_EQ(file[22], 0);
  // 1010 0000 11|00 0000 -> 0xA0 0xC0 (0xC0 needs a count byte); then two zero bytes.
  EXPECT_EQ(Data(file), (Bytes{0xA0, 0xC1, 0xC0, 0xC2, 0x00}));
  EXPECT_EQ(file.size(), 128u + 5u);  // nothing after the last row
}

TEST(PcxWriter, TheDarkerOfTwoColoursIsZeroInAOneBitFile) {
  struct Case {
    const char* name;
    int first, second;  // the colours, both used unless `second_unused`
    PaletteEntry first_colour, second_colour;
    bool second_unused;
    Bytes header;  // the two triples
    uint8_t data;  // the row of eight pixels: first, second, then six of first
  };
  const PaletteEntry white{255, 255, 255, true, true};
  const PaletteEntry black{0, 0, 0, true, true};
  const Case cases[] = {
      {"a stamp: white 0, black 1", 0, 1, white, black, false, {0, 0, 0, 255, 255, 255}, 0xBF},
      {"black 1, white 15 as before", 1, 15, black, white, false, {0, 0, 0, 255, 255, 255}, 0x40},
      {"a tie: the lower number is 0", 3, 4, {90, 0, 0, true, true}, {0, 0, 90, true, true}, false,
       {90, 0, 0, 0, 0, 90}, 0x40},
      {"the unused colour of an inverted picture", 0, 1, white, {0, 0, 0, true, false}, true,
       {0, 0, 0, 255, 255, 255}, 0xBF},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    PcxWrite write(8, 1, {});
    write.palette[test.first] = test.first_colour;
    write.palette[test.second] = test.second_colour;
    write.picture.UsedColours = test.second_unused ? 1 : 2;
    const int a = test.first, b = test.second;
    Bytes file = write.Write({{a, b, a, a, a, a, a, a}});
    EXPECT_EQ(file[3], 1);
    EXPECT_EQ((Bytes(file.begin() + 16, file.begin() + 22)), test.header);
    const uint8_t data = test.data;
    EXPECT_EQ(Data(file), data >= 0xC0 ? (Bytes{0xC1, data}) : (Bytes{data}));
  }
}

TEST(PcxWriter, InverseOfAMonochromePictureThatUsesOneColour) {
  // Only colour 0 is used; inversion delivers colour 1, which still gets the value 1 and
  // its own header colour.
  PcxWrite write(8, 1, {0});
  write.palette[1] = {255, 255, 255, true, false};
  Bytes file = write.Write({{1, 1, 1, 1, 1, 1, 1, 1}});
  EXPECT_EQ((Bytes(file.begin() + 16, file.begin() + 22)), (Bytes{0, 100, 255, 255, 255, 255}));
  EXPECT_EQ(Data(file), (Bytes{0xC1, 0xFF}));
}

TEST(PcxWriter, RegionPastThePicturesEdgesGivesACompleteFile) {
  // A 3 x 2 picture, region 5 x 4: the missing pixels and rows are colour 0.
  PcxWrite write(5, 4, {1, 2, 3});
  write.picture.Columns = 3;
  write.picture.Rows = 2;
  Bytes file = write.Write({{1, 2, 3}, {3, 3, 3}});
  EXPECT_EQ(Data(file, 769), (Bytes{1, 2, 3, 0xC2, 0, 0xC3, 3, 0xC2, 0, 0xC5, 0, 0xC5, 0}));

  PcxWrite mono(10, 3, {0, 1});
  mono.picture.Columns = 4;
  mono.picture.Rows = 1;
  Bytes one_bit = mono.Write({{1, 0, 1, 1}});
  EXPECT_EQ(Data(one_bit), (Bytes{0xB0, 0x00, 0xC2, 0x00, 0xC2, 0x00}));
}

TEST(PcxWriter, RegionEntirelyRightOfThePictureIsAllColourZero) {
  PcxWrite write(4, 2, {0, 5, 9});
  write.picture.Columns = 0;  // the region starts beyond the last column
  Bytes file = write.Write({});
  EXPECT_EQ(Data(file, 769), (Bytes{0xC4, 0, 0xC4, 0}));
}

TEST(PcxWriter, AConversionStoppedByAKeyKeepsTheRowsItHas) {
  PcxWrite write(4, 3, {1, 2, 3});
  Bytes file = write.Write({{1, 2, 3, 1}});
  EXPECT_EQ(Data(file, 769), (Bytes{1, 2, 3, 1}));
  EXPECT_EQ(file[file.size() - 769], 12);
  // The header says how many rows the file holds.
  EXPECT_EQ(Word(file, 10), 0);
  EXPECT_EQ(Word(file, 14), 1);
  // Stopped before any row of the region came: one row of colour 0.
  PcxWrite none(4, 3, {1, 2, 3});
  Bytes empty = none.Write({});
  EXPECT_EQ(Data(empty, 769), (Bytes{0xC4, 0}));
  EXPECT_EQ(Word(empty, 10), 0);
}

TEST(PcxWriter, SixteenColoursAskedForGiveFourPlanes) {
  // Colours 2, 5 and 9 of a picture asked to hold at most 16 become 0, 1 and 2.
  PcxWrite write(10, 1, {2, 5, 9});
  write.settings.Colours = 16;
  const Bytes file = write.Write({{2, 5, 9, 9, 2, 2, 2, 2, 5, 9}});
  EXPECT_EQ((Bytes(file.begin(), file.begin() + 4)), (Bytes{10, 5, 1, 1}));  // 1 bit a plane
  EXPECT_EQ(file[65], 4);        // planes
  EXPECT_EQ(Word(file, 66), 2);  // 10 pixels: 2 bytes a plane
  // The header holds the colours in their new order.
  EXPECT_EQ((Bytes(file.begin() + 16, file.begin() + 25)), (Bytes{2, 100, 253, 5, 100, 250, 9, 100, 246}));
  // New numbers 0 1 2 2 0 0 0 0 1 2. Plane 0 (bit 0): 0100 0000 10 -> 0x40 0x80; plane 1:
  // 0011 0000 01 -> 0x30 0x40; planes 2 and 3 empty. No file ends with a palette block.
  EXPECT_EQ(Data(file), (Bytes{0x40, 0x80, 0x30, 0x40, 0xC2, 0, 0xC2, 0}));
  // A picture of two colours stays one plane; without the question, three colours are 8 bits.
  PcxWrite two(8, 1, {2, 5});
  two.settings.Colours = 16;
  EXPECT_EQ(two.Write({{2, 5, 2, 5, 2, 5, 2, 5}})[65], 1);
  PcxWrite three(8, 1, {2, 5, 9});
  EXPECT_EQ(three.Write({{2, 5, 9, 2, 5, 9, 2, 5}})[3], 8);
}

}  // namespace
}  // namespace murv
