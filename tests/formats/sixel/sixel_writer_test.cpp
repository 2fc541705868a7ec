#include "formats/sixel/sixel_writer.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "driver/context.h"
#include "../../test_support.h"

namespace murv::testing {
namespace {

using Rows = std::vector<std::vector<int>>;

constexpr PaletteEntry Black{0, 0, 0, true, true};
constexpr PaletteEntry White{255, 255, 255, true, true};
constexpr PaletteEntry Red{255, 0, 0, true, true};
constexpr PaletteEntry Green{0, 255, 0, true, true};

struct Picture {
  PaletteTable palette;
  Rows rows;
};

// Writes the rows as the whole region, with the magnifications and device given.
std::string WriteSixel(const Picture& source, int horizontal = 1, int vertical = 1,
                       SixelDevice device = SixelDevice::None, bool inverse = false) {
  MemoryFileSystem files;
  ScriptedConsole console;
  Context context(console, files);
  OutputSettings settings;
  settings.DestinationKind = DestinationKind::Sixel;
  settings.FirstColumn = 1;
  settings.LastColumn = static_cast<int16_t>(source.rows.at(0).size());
  settings.FirstRow = 1;
  settings.LastRow = static_cast<int16_t>(source.rows.size());
  settings.HorizontalMagnification = static_cast<uint8_t>(horizontal);
  settings.VerticalMagnification = static_cast<uint8_t>(vertical);
  settings.SixelDevice = device;
  settings.Inverse = inverse;
  PictureInfo picture;
  for (const PaletteEntry& entry : source.palette.Entries) picture.UsedColours += entry.Used;

  EXPECT_TRUE(context.output.OpenNamed("OUT.SXL"));
  SixelWriter writer;
  writer.Open(context, settings, picture, source.palette);
  for (size_t row = 0; row < source.rows.size(); ++row) {
    for (size_t column = 0; column < source.rows[row].size(); ++column) {
      // The pixel sink applies the inverse option before the writer sees the colour.
      const int colour = source.rows[row][column] ^ (inverse ? 1 : 0);
      writer.Pixel(static_cast<int>(column + 1), static_cast<int>(row + 1),
                   static_cast<uint8_t>(colour));
    }
  }
  writer.Finish(source.palette);
  context.output.Close();
  const Bytes* bytes = files.Get("OUT.SXL");
  return bytes == nullptr ? "" : std::string(bytes->begin(), bytes->end());
}

const std::string Start = "\x1bP0;0;9q\"1;1;";
const std::string End = "\x1b\\";

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Lines of the form #n;2;r;g;b.
int Definitions(const std::string& text) {
  static const std::regex definition("#[0-9]+;2;[0-9]+;[0-9]+;[0-9]+");
  int count = 0;
  size_t start = 0;
  for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
    if (std::regex_match(text.substr(start, end - start), definition)) ++count;
    start = end + 2;
  }
  return count;
}

TEST(SixelWriter, ExactBytes) {
  Picture white_pair;
  white_pair.palette[0] = {0, 0, 0, true, false};
  white_pair.palette[1] = White;
  white_pair.rows = {{1, 1}};

  Picture red_green;
  red_green.palette[3] = Red;
  red_green.palette[7] = Green;
  red_green.rows = {{3, 7}};

  Picture black_white;
  black_white.palette[0] = Black;
  black_white.palette[1] = White;
  black_white.rows = {{0, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
                      {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};

  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // The band's five lines below the picture are left unpainted.
      {"two white pixels", WriteSixel(white_pair),
       Start + "2;1\r\n#0;2;100;100;100\r\n#0!2@$\r\n-\r\n" + End},
      // Inverted, the pixels have colour 0, which the picture itself never uses.
      {"inverse brings in the other colour", WriteSixel(white_pair, 1, 1, SixelDevice::None, true),
       Start + "2;1\r\n#0;2;0;0;0\r\n#1;2;100;100;100\r\n#0!2@$\r\n-\r\n" + End},
      // Red and green get 0 and 1, the added white 2; h = 2 doubles every column.
      {"two colours, white added, h 2", WriteSixel(red_green, 2),
       Start + "4;1\r\n#0;2;100;0;0\r\n#1;2;0;100;0\r\n#2;2;100;100;100\r\n"
               "#0!2@!2?$\r\n#1!2?!2@$\r\n-\r\n" + End},
      // v = 3 repeats the line three times: weights 1 + 2 + 4.
      {"v 3", WriteSixel(red_green, 1, 3),
       Start + "2;3\r\n#0;2;100;0;0\r\n#1;2;0;100;0\r\n#2;2;100;100;100\r\n"
               "#0F?$\r\n#1?F$\r\n-\r\n" + End},
      // Only the brighter colour is marked; a band without it has no pass.
      {"LA75", WriteSixel(black_white, 1, 1, SixelDevice::La75),
       Start + "4;7\r\n?!2@?$\r\n-\r\n-\r\n" + End},
      {"LN03, inverse", WriteSixel(black_white, 1, 1, SixelDevice::Ln03, true),
       Start + "4;7\r\n~!2}~$\r\n-\r\n!4@$\r\n-\r\n" + End},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    EXPECT_EQ(Visible(test_case.bytes), Visible(test_case.expected));
  }
}

TEST(SixelWriter, PercentagesPerDevice) {
  Picture picture;
  picture.palette[0] = Red;
  picture.palette[1] = {128, 128, 128, true, true};
  picture.palette[2] = {1, 3, 242, true, true};
  picture.palette[3] = White;
  picture.rows = {{0, 1, 2, 3}};
  const std::string none = WriteSixel(picture);
  EXPECT_NE(none.find("#0;2;100;0;0\r\n#1;2;50;50;50\r\n#2;2;0;1;95\r\n#3;2;100;100;100\r\n"),
            std::string::npos);
  const std::string lj250 = WriteSixel(picture, 1, 1, SixelDevice::Lj250);
  EXPECT_NE(lj250.find("#0;2;100;0;0\r\n#1;2;63;63;63\r\n#2;2;0;23;99\r\n#3;2;100;100;100\r\n"),
            std::string::npos);
  // White is used, so nothing is added.
  EXPECT_EQ(Definitions(none), 4);
  EXPECT_NE(none.find("#3!3?@$\r\n"), std::string::npos);
}

TEST(SixelWriter, BandsOfSixLines) {
  Picture picture;
  picture.palette[1] = Red;
  for (int rows : {12, 13}) {
    picture.rows.assign(static_cast<size_t>(rows), {1, 1, 1});
    const std::string bytes = WriteSixel(picture);
    EXPECT_EQ(Count(bytes, "-\r\n"), rows == 12 ? 2 : 3) << rows;
    // The third band: one line of red, and nothing below it.
    if (rows == 13) {
      EXPECT_NE(bytes.find("#0!3@$\r\n-\r\n\x1b\\"), std::string::npos);
    }
  }
  picture.rows.assign(4, {1, 1, 1});
  EXPECT_EQ(Count(WriteSixel(picture, 1, 3), "-\r\n"), 2);
  EXPECT_NE(WriteSixel(picture, 1, 3).find("\"1;1;3;12\r\n"), std::string::npos);
}

TEST(SixelWriter, AddedWhite) {
  Picture sixteen;
  for (int colour = 0; colour < 16; ++colour) {
    sixteen.palette[colour] = {static_cast<uint8_t>(colour * 16), 0, 0, true, true};
  }
  sixteen.rows = {{0, 15}};
  const std::string bytes = WriteSixel(sixteen);
  EXPECT_EQ(Definitions(bytes), 17);
  // The white takes the first free number (the early stop below shows it in the passes).
  EXPECT_NE(bytes.find("#16;2;100;100;100\r\n"), std::string::npos);

  // With every number taken by a colour, the fill is colour 0 and nothing is added.
  for (int used : {255, 256}) {
    Picture full;
    for (int colour = 0; colour < used; ++colour) {
      full.palette[colour] = {static_cast<uint8_t>(colour), 1, 2, true, true};
    }
    full.rows = {{5}};
    const std::string full_bytes = WriteSixel(full);
    EXPECT_EQ(Definitions(full_bytes), used) << used;
    EXPECT_NE(full_bytes.find("#5@$\r\n-"), std::string::npos) << used;
  }
}

TEST(SixelWriter, RowsSkippedByAnEarlyStopAreAbsent) {
  MemoryFileSystem files;
  ScriptedConsole console;
  Context context(console, files);
  OutputSettings settings;
  settings.FirstColumn = 1;
  settings.LastColumn = 2;
  settings.FirstRow = 1;
  settings.LastRow = 20;
  PaletteTable palette;
  palette[1] = Red;
  PictureInfo picture;
  picture.UsedColours = 1;
  ASSERT_TRUE(context.output.OpenNamed("OUT.SXL"));
  SixelWriter writer;
  writer.Open(context, settings, picture, palette);
  writer.Pixel(1, 1, 1);
  writer.Pixel(2, 1, 1);
  writer.Pixel(2, 9, 1);
  writer.Finish(palette);
  context.output.Close();
  const Bytes* bytes = files.Get("OUT.SXL");
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(Visible(std::string(bytes->begin(), bytes->end())),
            Visible(Start + "2;20\r\n#0;2;100;0;0\r\n#1;2;100;100;100\r\n"
                            "#0@B$\r\n#1A?$\r\n-\r\n" + End));
}

TEST(SixelWriter, AConversionStoppedByAKeyDeclaresTheRowsItHas) {
  struct Case {
    int vertical;
    int rows_given;
    const char* header;
  };
  // 12 rows of 2 columns; the height keeps its digits, with leading zeros.
  const Case cases[] = {{1, 7, "\x1bP0;0;9q\"1;1;2;07\r\n"},
                        {2, 7, "\x1bP0;0;9q\"1;1;2;14\r\n"},
                        {1, 0, "\x1bP0;0;9q\"1;1;2;01\r\n"},
                        {1, 12, "\x1bP0;0;9q\"1;1;2;12\r\n"}};
  for (const Case& test : cases) {
    SCOPED_TRACE(::testing::Message() << test.vertical << " x " << test.rows_given);
    MemoryFileSystem files;
    ScriptedConsole console;
    Context context(console, files);
    OutputSettings settings;
    settings.DestinationKind = DestinationKind::Sixel;
    settings.FirstColumn = 1;
    settings.LastColumn = 2;
    settings.FirstRow = 1;
    settings.LastRow = 12;
    settings.VerticalMagnification = static_cast<uint8_t>(test.vertical);
    PictureInfo picture;
    picture.Columns = 2;
    picture.Rows = 12;
    picture.UsedColours = 1;
    PaletteTable palette;
    palette[0] = Red;
    ASSERT_TRUE(context.output.OpenNamed("OUT.SXL"));
    SixelWriter writer;
    writer.Open(context, settings, picture, palette);
    for (int row = 1; row <= test.rows_given; ++row) {
      writer.Pixel(1, row, 0);
      writer.Pixel(2, row, 0);
    }
    writer.Finish(palette);
    context.output.Close();
    const Bytes& bytes = *files.Get("OUT.SXL");
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(Visible(text.substr(0, std::string(test.header).size())), Visible(test.header));
    // As many bands as the lines need.
    int bands = 0;
    for (size_t at = text.find("-\r\n"); at != std::string::npos; at = text.find("-\r\n", at + 1)) ++bands;
    EXPECT_EQ(bands, (test.vertical * std::max(test.rows_given, 1) + 5) / 6);
  }
}

}  // namespace
}  // namespace murv::testing
