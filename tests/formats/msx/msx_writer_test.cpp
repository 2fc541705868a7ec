#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>

#include "../../test_support.h"
#include "driver/context.h"
#include "formats/msx/msx_writer.h"

namespace murv::testing {
namespace {

struct WriteRequest {
  MsxMode mode = MsxMode::Screen5;
  bool copy_form = false;
  int width = 4;
  int height = 2;
  PaletteTable palette;
  bool monochrome = false;
  std::function<int(int column, int row)> colour = [](int, int) { return 0; };
  std::string keys;
  int rows_given = -1;  // fewer rows: a key stopped the reader, or the region is past the picture
  int picture_rows = 0;  // the source's rows; 0 for a region past the picture's edges
  int columns_given = -1;  // fewer columns, as for a region past the picture's right edge
  DitherMethod dither = DitherMethod::None;
  bool best_palette = false;
};

struct MsxWrite {
  Bytes picture;
  MemoryFileSystem files;
  std::string transcript;
  std::string Text(const std::string& name) const {
    const Bytes* bytes = files.Get(name);
    return bytes == nullptr ? "<none>" : std::string(bytes->begin(), bytes->end());
  }
};

// Opens the writer on OUT.PIC as the pixel sink would, gives it the region's pixels and
// finishes it.
void Write(const WriteRequest& request, MsxWrite& result) {
  ScriptedConsole console(request.keys);
  Context context(console, result.files);
  PictureInfo picture;
  picture.BaseName = "FOTO";
  picture.Monochrome = request.monochrome;
  int used = 0;
  for (const PaletteEntry& entry : request.palette.Entries) used += entry.Used ? 1 : 0;
  picture.UsedColours = static_cast<int16_t>(used);
  if (request.picture_rows > 0) {
    picture.Columns = static_cast<int16_t>(request.width);
    picture.Rows = static_cast<int16_t>(request.picture_rows);
  }
  OutputSettings settings;
  settings.FirstColumn = 1;
  settings.LastColumn = static_cast<int16_t>(request.width);
  settings.FirstRow = 1;
  settings.LastRow = static_cast<int16_t>(request.height);
  settings.DestinationKind = DestinationKind::Msx;
  settings.MsxMode = request.mode;
  settings.MsxCopyForm = request.copy_form;
  settings.OutputBaseName = "OUT";
  settings.OutputExtension = ".PIC";
  settings.Dither = request.dither;
  settings.Palette = request.best_palette ? MsxPaletteChoice::Chosen : MsxPaletteChoice::Automatic;
  ASSERT_TRUE(context.output.OpenNamed("OUT.PIC"));
  MsxWriter writer;
  writer.Open(context, settings, picture, request.palette);
  const int rows = request.rows_given >= 0 ? request.rows_given : request.height;
  const int columns = request.columns_given >= 0 ? request.columns_given : request.width;
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      writer.Pixel(column, row, static_cast<uint8_t>(request.colour(column, row)));
    }
  }
  writer.Finish(request.palette);
  result.transcript = console.Transcript();
  context.output.Close();
  result.picture = *result.files.Get("OUT.PIC");
}

PaletteTable UsedColours(std::initializer_list<std::array<int, 3>> colours) {
  PaletteTable palette;
  int index = 0;
  for (const auto& [red, green, blue] : colours) {
    palette[index++] = {static_cast<uint8_t>(red), static_cast<uint8_t>(green),
                        static_cast<uint8_t>(blue), true, true};
  }
  return palette;
}

PaletteTable GreyRamp(int count) {
  PaletteTable palette;
  for (int index = 0; index < count; ++index) {
    const auto level = static_cast<uint8_t>(index * 255 / (count - 1));
    palette[index] = {level, level, level, true, true};
  }
  return palette;
}

TEST(MsxWriterBsave, ScreenFilesHoldAll212LinesWhateverTheRegion) {
  struct Case {
    const char* name;
    MsxMode mode;
    int width, height;
    std::vector<uint8_t> header;
    int line_length;
  };
  const Case cases[] = {
      {"screen 5 full", MsxMode::Screen5, 256, 212, {0xFE, 0, 0, 0xFF, 0x69, 0, 0}, 128},
      {"screen 5 100 columns", MsxMode::Screen5, 100, 212, {0xFE, 0, 0, 0xFF, 0x69, 0, 0}, 128},
      {"screen 6", MsxMode::Screen6, 512, 10, {0xFE, 0, 0, 0xFF, 0x69, 0, 0}, 128},
      {"screen 7", MsxMode::Screen7, 512, 50, {0xFE, 0, 0, 0xFF, 0xD3, 0, 0}, 256},
      {"screen 8 100 rows", MsxMode::Screen8, 256, 100, {0xFE, 0, 0, 0xFF, 0xD3, 0, 0}, 256},
      {"screen 12", MsxMode::Screen12, 256, 3, {0xFE, 0, 0, 0xFF, 0xD3, 0, 0}, 256},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    WriteRequest request;
    request.mode = test.mode;
    request.width = test.width;
    request.height = test.height;
    request.palette = UsedColours({{255, 255, 255}});
    request.colour = [](int, int) { return 0; };
    request.keys = "\x1b";  // no palette file
    MsxWrite result;
    Write(request, result);
    ASSERT_EQ(result.picture.size(), 7u + 212u * test.line_length);
    EXPECT_EQ(Bytes(result.picture.begin(), result.picture.begin() + 7), test.header);
    // White everywhere in the region, zero beside and below it.
    const int bytes_in_region = test.mode == MsxMode::Screen12 ? test.width
                                : test.width * (test.mode == MsxMode::Screen6 ? 2 : test.mode == MsxMode::Screen8 ? 8 : 4) / 8;
    for (int line = 0; line < 212; ++line) {
      for (int index = 0; index < test.line_length; ++index) {
        const uint8_t byte = result.picture[7 + line * test.line_length + index];
        const bool inside = line < test.height && index < bytes_in_region;
        if (!inside) {
          ASSERT_EQ(byte, 0) << "line " << line << " byte " << index;
        } else {
          ASSERT_NE(byte, 0) << "line " << line << " byte " << index;
        }
      }
    }
  }
}

TEST(MsxWriterBsave, Screen6ThresholdsAndTwoBitPlacement) {
  WriteRequest request;
  request.mode = MsxMode::Screen6;
  request.width = 5;
  request.height = 1;
  // black, green, white, red
  request.palette = UsedColours({{0, 0, 0}, {0, 255, 0}, {255, 255, 255}, {255, 0, 0}});
  request.colour = [](int column, int) { return std::array{1, 2, 3, 0, 1}[column - 1]; };
  MsxWrite result;
  Write(request, result);
  // Values 2, 3, 1, 1 | 2: 10 11 01 01, 10 00 00 00.
  EXPECT_EQ(result.picture[7], 0xB5);
  EXPECT_EQ(result.picture[8], 0x80);
  EXPECT_EQ(result.picture[9], 0x00);
}

TEST(MsxWriterBsave, Screen8LevelsByThresholds) {
  WriteRequest request;
  request.mode = MsxMode::Screen8;
  request.width = 3;
  request.height = 1;
  request.palette = UsedColours({{128, 127, 212}, {17, 18, 42}, {255, 255, 255}});
  request.colour = [](int column, int) { return column - 1; };
  MsxWrite result;
  Write(request, result);
  EXPECT_EQ(result.picture[7], 114);                  // green 3, red 4, blue 2
  EXPECT_EQ(result.picture[8], 1 * 32 + 0 * 4 + 0);  // green 18 is level 1, red 17 level 0
  EXPECT_EQ(result.picture[9], 255);
}

TEST(MsxWriterBsave, Screen12EncodesWholeGroupsOnly) {
  WriteRequest request;
  request.mode = MsxMode::Screen12;
  request.width = 6;
  request.height = 1;
  request.palette = UsedColours({{255, 255, 255}});
  MsxWrite result;
  Write(request, result);
  EXPECT_EQ(Bytes(result.picture.begin() + 7, result.picture.begin() + 14),
            (Bytes{0xDC, 0xD8, 0xDC, 0xD8, 0, 0, 0}));
}

TEST(MsxWriterCopy, PacksContinuouslyWithPaletteFileAndLoader) {
  WriteRequest request;
  request.copy_form = true;
  request.width = 3;
  request.height = 3;
  request.palette = GreyRamp(9);
  request.colour = [](int column, int row) { return (row - 1) * 3 + column - 1; };
  request.keys = "\n";  // the proposed palette file name
  MsxWrite result;
  Write(request, result);
  EXPECT_EQ(result.transcript, "Naam palette file (ESCAPE voor geen) [FOTO.pl5]? \n\n");
  // 3, 3, then nine nibbles 0..8; the last byte's low half is 0.
  EXPECT_EQ(result.picture, (Bytes{3, 0, 3, 0, 0x01, 0x23, 0x45, 0x67, 0x80}));
  const Bytes* palette_file = result.files.Get("FOTO.pl5");
  ASSERT_NE(palette_file, nullptr);
  Bytes expected = {0xFE, 0x80, 0x76, 0x9F, 0x76, 0, 0};
  // Grey levels of 0, 31, 63, 95, 127, 159, 191, 223, 255: 0, 1, 2, 3, 3, 4, 5, 6, 7.
  for (int level : {0, 1, 2, 3, 3, 4, 5, 6, 7}) {
    expected.push_back(static_cast<uint8_t>(level * 16 + level));
    expected.push_back(static_cast<uint8_t>(level));
  }
  expected.resize(39, 0);
  EXPECT_EQ(*palette_file, expected);
  EXPECT_EQ(Visible(result.Text("FOTO.LC5")),
            "1 REM MURV loader file<CR>\n"
            "10 SCREEN 5<CR>\n"
            "20 VDP(9) = VDP(9) OR 32<CR>\n"
            "30 COLOR ,0,0 : CLS<CR>\n"
            "40 BLOAD \"FOTO.pl5\",s<CR>\n"
            "50 COLOR = RESTORE<CR>\n"
            "60 COPY \"OUT.PIC\" TO (0,0)<CR>\n"
            "70 IF INKEY$ = \"\" THEN 70<CR>\n"
            "80 SCREEN 0 : END<CR>\n");
}

TEST(MsxWriterCopy, RowsThatNeverCameAreZero) {
  WriteRequest request;
  request.mode = MsxMode::Screen8;
  request.copy_form = true;
  request.width = 3;
  request.height = 4;
  request.palette = UsedColours({{255, 255, 255}});
  request.rows_given = 1;
  MsxWrite result;
  Write(request, result);
  EXPECT_EQ(result.picture, (Bytes{3, 0, 4, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(MsxWriterCopy, AConversionStoppedByAKeyHoldsTheRowsItHasAndSaysSo) {
  for (int rows_given : {2, 0}) {
    SCOPED_TRACE(rows_given);
    WriteRequest request;
    request.mode = MsxMode::Screen8;
    request.copy_form = true;
    request.width = 3;
    request.height = 4;
    request.picture_rows = 4;
    request.palette = UsedColours({{255, 255, 255}});
    request.rows_given = rows_given;
    MsxWrite result;
    Write(request, result);
    // Before any row came, one row of zeros.
    EXPECT_EQ(result.picture, rows_given == 2 ? (Bytes{3, 0, 2, 0, 255, 255, 255, 255, 255, 255})
                                              : (Bytes{3, 0, 1, 0, 0, 0, 0}));
  }
}

TEST(MsxWriterColours, SixteenRegistersWithOrWithoutPaletteFile) {
  struct Case {
    const char* name;
    PaletteTable palette;
    std::string keys;
    std::string transcript;
    uint8_t first_byte;  // pixels of colours 0 and 1
    bool palette_file;
  };
  const std::string prompt = "Naam palette file (ESCAPE voor geen) [FOTO.pl7]? ";
  const Case cases[] = {
      {"16 colours numbered in order", GreyRamp(16), "mijn.pal\n", prompt + "MIJN.PAL\n\n", 0x01, true},
      // Entries 0 and 1 are black, 14, white at the end of a 17-step ramp: 1, 1.
      {"17 colours: nearest default colour", GreyRamp(17), "", "", 0x11, false},
      {"escape: nearest default colour", GreyRamp(16), "\x1b", prompt + "\n\n", 0x11, false},
      {"cannot create: asked again", GreyRamp(16), "GEEN\\X.PAL\n\n",
       prompt + "GEEN\\X.PAL\n\n" + prompt + "\n\n", 0x01, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    WriteRequest request;
    request.mode = MsxMode::Screen7;
    request.width = 2;
    request.height = 1;
    request.palette = test.palette;
    request.colour = [](int column, int) { return column - 1; };
    request.keys = test.keys;
    MsxWrite result;
    result.files.RefuseCreation("GEEN\\");
    Write(request, result);
    EXPECT_EQ(result.transcript, test.transcript);
    EXPECT_EQ(result.picture[7], test.first_byte);
    const std::string loader = result.Text("FOTO.LS7");
    EXPECT_EQ(loader.find("20 VDP") != std::string::npos, test.palette_file);
    EXPECT_EQ(loader.find("50 COLOR = RESTORE") != std::string::npos, test.palette_file);
    EXPECT_NE(loader.find("60 BLOAD \"OUT.PIC\",S\r\n"), std::string::npos);
  }
}

TEST(MsxWriterColours, NearestDefaultColourForColouredPictures) {
  WriteRequest request;
  request.width = 2;
  request.height = 1;
  request.palette = GreyRamp(20);
  request.palette[0] = {255, 36, 36, true, true};   // default colour 8
  request.palette[1] = {36, 146, 36, true, true};   // default colour 12
  request.colour = [](int column, int) { return column - 1; };
  MsxWrite result;
  Write(request, result);
  EXPECT_EQ(result.picture[7], 0x8C);
}

TEST(MsxWriterStp, DigitizeLevelAndWideStamps) {
  WriteRequest request;
  request.mode = MsxMode::Stp;
  request.copy_form = true;
  request.width = 640;
  request.height = 1;
  request.palette = UsedColours({{0, 0, 0}, {1, 0, 0}, {80, 80, 80}, {255, 255, 255}});
  request.colour = [](int column, int) { return (column - 1) % 4; };
  request.keys = "300\n0\n";
  MsxWrite result;
  Write(request, result);
  EXPECT_EQ(result.transcript,
            "Digitize level (0 - 255) [80]? 300\nDigitize level (0 - 255) [80]? 0\n");
  ASSERT_EQ(result.picture.size(), 4u + 160u);
  EXPECT_EQ(Bytes(result.picture.begin(), result.picture.begin() + 5),
            (Bytes{0x80, 0x02, 1, 0, 0x40}));  // level 0: only black is black: 01 00 00 00
  EXPECT_EQ(Visible(result.Text("FOTO.LC")),
            "1 REM MURV loader file<CR>\n"
            "10 SCREEN 6<CR>\n"
            "30 COLOR ,0,0 : CLS<CR>\n"
            "40 COLOR 0=(7,7,7) : COLOR 1 = (0,0,0)<CR>\n"
            "60 COPY \"OUT.PIC\" TO (0,0)<CR>\n"
            "70 IF INKEY$ = \"\" THEN 70<CR>\n"
            "80 SCREEN 0 : END<CR>\n");

  // A monochrome source asks nothing and uses level 80: 240 and below is black.
  request.monochrome = true;
  request.width = 4;
  request.keys = "";
  MsxWrite monochrome;
  Write(request, monochrome);
  EXPECT_EQ(monochrome.transcript, "");
  EXPECT_EQ(monochrome.picture, (Bytes{4, 0, 1, 0, 0x54}));  // 01 01 01 00
}

TEST(MsxWriterLoader, NamesAndALoaderThatCannotBeWritten) {
  OutputSettings settings;
  PictureInfo picture;
  picture.BaseName = "foto";
  settings.MsxMode = MsxMode::Screen12;
  EXPECT_EQ(MsxLoaderName(settings, picture), "foto.LSC");
  settings.MsxMode = MsxMode::Screen8;
  settings.MsxCopyForm = true;
  EXPECT_EQ(MsxLoaderName(settings, picture), "foto.LC8");

  WriteRequest request;
  request.mode = MsxMode::Screen8;
  request.palette = UsedColours({{255, 255, 255}});
  MsxWrite result;
  result.files.RefuseCreation("FOTO.LS");
  Write(request, result);
  EXPECT_EQ(result.transcript, "");
  EXPECT_EQ(result.picture.size(), 7u + 212u * 256u);
  EXPECT_FALSE(result.files.Has("FOTO.LS8"));
}

// The pixel values of a COPY-form file, unpacked.
std::vector<int> CopyValues(const Bytes& file, int bits) {
  const int width = file[0] | file[1] << 8;
  const int height = file[2] | file[3] << 8;
  std::vector<int> values;
  for (int index = 0; index < width * height; ++index) {
    const int bit = index * bits;
    const uint8_t byte = file[4 + bit / 8];
    values.push_back((byte >> (8 - bits - bit % 8)) & ((1 << bits) - 1));
  }
  return values;
}

const DitherMethod DitherMethods[] = {DitherMethod::FloydSteinberg, DitherMethod::Ordered,
                                     DitherMethod::Atkinson, DitherMethod::SierraLite,
                                     DitherMethod::Bayer4};

TEST(MsxWriterDither, AColourTheScreenShowsComesOutWithoutNoise) {
  struct Case {
    const char* name;
    MsxMode mode;
    int bits;
    std::array<int, 3> colour;
    int value;
  };
  const Case cases[] = {
      // Levels (1, 4, 1), as openMSX shows them.
      {"screen 5, default colour 12", MsxMode::Screen5, 4, {39, 155, 39}, 12},
      {"screen 7, default white", MsxMode::Screen7, 4, {255, 255, 255}, 15},
      {"screen 6, power-on colour 3", MsxMode::Screen6, 2, {115, 255, 115}, 3},
      // Blue level 2 of four, which the chip shows as level 4 of eight.
      {"screen 8", MsxMode::Screen8, 8, {115, 155, 155}, 4 * 32 + 3 * 4 + 2},
      {"STP black", MsxMode::Stp, 2, {0, 0, 0}, 1},
  };
  for (const Case& test : cases) {
    for (DitherMethod method : DitherMethods) {
      SCOPED_TRACE(std::string(test.name) + ", method " + std::to_string(static_cast<int>(method)));
      WriteRequest request;
      request.mode = test.mode;
      request.copy_form = true;
      request.width = 16;
      request.height = 16;
      // More than 16 colours, so that no palette file is offered.
      request.palette = GreyRamp(20);
      request.palette[0] = {static_cast<uint8_t>(test.colour[0]), static_cast<uint8_t>(test.colour[1]),
                            static_cast<uint8_t>(test.colour[2]), true, true};
      request.monochrome = true;
      request.dither = method;
      MsxWrite result;
      Write(request, result);
      const std::vector<int> values = CopyValues(result.picture, test.bits);
      EXPECT_EQ(values, std::vector<int>(values.size(), test.value));
    }
  }
}

TEST(MsxWriterDither, Screen8MixesTheBlueTheChipShows) {
  // Blue 170 lies between what blue levels 2 and 3 of four show (155 and 255): the
  // mixture's light is that of 170.
  WriteRequest request;
  request.mode = MsxMode::Screen8;
  request.copy_form = true;
  request.width = 64;
  request.height = 32;
  request.palette = UsedColours({{0, 0, 170}});
  request.dither = DitherMethod::FloydSteinberg;
  MsxWrite result;
  Write(request, result);
  double blue = 0;
  const std::vector<int> values = CopyValues(result.picture, 8);
  for (int value : values) {
    blue += LinearFromComponent(std::array{0, 82, 155, 255}[value & 3]);
  }
  EXPECT_NEAR(blue / static_cast<double>(values.size()), LinearFromComponent(170), 0.01);
}

TEST(MsxWriterDither, Screen12FlatColourGivesIdenticalGroups) {
  // Y 12, J 4, K -2 shows five-bit (16, 10, 14), which openMSX shows as (139, 91, 123).
  WriteRequest request;
  request.mode = MsxMode::Screen12;
  request.width = 66;  // sixteen groups and two pixels that make none
  request.height = 8;
  request.palette = UsedColours({{139, 91, 123}});
  request.dither = DitherMethod::FloydSteinberg;
  MsxWrite result;
  Write(request, result);
  const Bytes group(result.picture.begin() + 7, result.picture.begin() + 11);
  for (int row = 0; row < request.height; ++row) {
    const auto line = result.picture.begin() + 7 + row * 256;
    for (int column = 0; column < 64; column += 4) {
      ASSERT_EQ(Bytes(line + column, line + column + 4), group) << "row " << row << " column " << column;
    }
    EXPECT_EQ(Bytes(line + 64, line + 66), (Bytes{0, 0}));
  }
}

TEST(MsxWriterDither, Screen12CarriesWhatAGroupMissesToTheNextOnes) {
  // A colour between what groups can show: diffused, the groups average to it.
  auto mean_shown = [](DitherMethod method) {
    WriteRequest request;
    request.mode = MsxMode::Screen12;
    request.width = 64;
    request.height = 32;
    request.palette = UsedColours({{100, 150, 200}});
    request.dither = method;
    MsxWrite result;
    Write(request, result);
    std::array<double, 3> sum{};
    for (int row = 0; row < request.height; ++row) {
      for (int column = 0; column < request.width; column += 4) {
        const uint8_t* group = &result.picture[7 + row * 256 + column];
        auto six_bits = [](uint8_t low, uint8_t high) {
          const int value = (low & 7) | ((high & 7) << 3);
          return value >= 32 ? value - 64 : value;
        };
        const int k = six_bits(group[0], group[1]);
        const int j = six_bits(group[2], group[3]);
        for (int pixel = 0; pixel < 4; ++pixel) {
          const Rgb5 shown = YjkToRgb(group[pixel] >> 3, j, k);
          sum[0] += LinearFromComponent(ShownFiveBits(shown.red));
          sum[1] += LinearFromComponent(ShownFiveBits(shown.green));
          sum[2] += LinearFromComponent(ShownFiveBits(shown.blue));
        }
      }
    }
    for (double& channel : sum) channel /= request.width * request.height;
    return sum;
  };
  const std::array<double, 3> diffused = mean_shown(DitherMethod::FloydSteinberg);
  const std::array<double, 3> plain = mean_shown(DitherMethod::None);
  const double wanted[3] = {LinearFromComponent(100), LinearFromComponent(150), LinearFromComponent(200)};
  double diffused_error = 0, plain_error = 0;
  for (int channel = 0; channel < 3; ++channel) {
    EXPECT_NEAR(diffused[channel], wanted[channel], 0.01) << channel;
    diffused_error += std::abs(diffused[channel] - wanted[channel]);
    plain_error += std::abs(plain[channel] - wanted[channel]);
  }
  EXPECT_LT(diffused_error, plain_error);
}

TEST(MsxWriterBestPalette, APictureOfFewChipColoursKeepsThemExactly) {
  struct Case {
    const char* name;
    MsxMode mode;
    int distinct;
    const char* palette_name;
    const char* loader_name;
    bool region_past_right_edge = false;
  };
  const Case cases[] = {
      {"screen 5, 16 chip colours", MsxMode::Screen5, 16, "FOTO.pl5", "FOTO.LC5"},
      {"screen 7, 16 chip colours", MsxMode::Screen7, 16, "FOTO.pl7", "FOTO.LC7"},
      // The pixels the picture does not have are no colour to choose.
      {"screen 7, region twice as wide", MsxMode::Screen7, 16, "FOTO.pl7", "FOTO.LC7", true},
      {"screen 6, 4 chip colours", MsxMode::Screen6, 4, "FOTO.pl6", "FOTO.LC6"},
  };
  for (const Case& test : cases) {
    for (DitherMethod method : {DitherMethod::None, DitherMethod::FloydSteinberg}) {
      SCOPED_TRACE(std::string(test.name) + (method == DitherMethod::None ? "" : ", fs"));
      // Distinct colours at the chip's levels, each also a little off the level, so that
      // the source has twice as many colours as the chip keeps.
      PaletteTable palette;
      auto levels = [](int index) {
        return std::array{(index * 5) % 8, (index * 3 + 1) % 8, index / 2};
      };
      for (int index = 0; index < 2 * test.distinct; ++index) {
        const std::array<int, 3> level = levels(index % test.distinct);
        const int off = index < test.distinct ? 0 : 4;
        auto component = [off](int value) {
          return static_cast<uint8_t>(std::max(0, ShownRegister({value, 0, 0}).red - off));
        };
        palette[index] = {component(level[0]), component(level[1]), component(level[2]), true, true};
      }
      WriteRequest request;
      request.mode = test.mode;
      request.copy_form = true;
      request.width = 2 * test.distinct;
      request.height = 3;
      if (test.region_past_right_edge) {
        request.columns_given = request.width;
        request.width *= 2;
      }
      request.palette = palette;
      request.colour = [&](int column, int row) { return (column - 1 + row) % (2 * test.distinct); };
      request.keys = "\n";
      request.dither = method;
      request.best_palette = true;
      MsxWrite result;
      Write(request, result);
      EXPECT_EQ(result.transcript,
                std::string("Naam palette file (ESCAPE voor geen) [") + test.palette_name + "]? \n\n");
      const Bytes* palette_file = result.files.Get(test.palette_name);
      ASSERT_NE(palette_file, nullptr);
      ASSERT_EQ(palette_file->size(), 39u);
      // Every pixel shows its own levels through the register it got.
      const std::vector<int> values = CopyValues(result.picture, MsxBitsPerPixel(test.mode));
      const int given = request.columns_given >= 0 ? request.columns_given : request.width;
      for (int row = 1; row <= request.height; ++row) {
        for (int column = 1; column <= given; ++column) {
          const int value = values[(row - 1) * request.width + column - 1];
          const std::array<int, 3> wanted = levels(request.colour(column, row) % test.distinct);
          const uint8_t red_blue = (*palette_file)[7 + 2 * value];
          const uint8_t green = (*palette_file)[8 + 2 * value];
          ASSERT_EQ((std::array{red_blue >> 4, int{green}, red_blue & 7}), wanted)
              << "row " << row << " column " << column;
        }
      }
      // The registers hold each colour once, the rest are zero.
      std::set<int> registers;
      for (int index = 0; index < 16; ++index) {
        const int pair = (*palette_file)[7 + 2 * index] << 8 | (*palette_file)[8 + 2 * index];
        if (index < test.distinct) {
          registers.insert(pair);
        } else {
          EXPECT_EQ(pair, 0);
        }
      }
      EXPECT_EQ(registers.size(), static_cast<size_t>(test.distinct));
      const std::string loader = result.Text(test.loader_name);
      EXPECT_NE(loader.find(std::string("40 BLOAD \"") + test.palette_name + "\",s"),
                std::string::npos)
          << loader;
    }
  }
}

// A true-colour source as the pixel sink gives it: each pixel's own colour, written to
// OUT.PIC in COPY form; `palette_file` is put in the files as PAL.PL5 first.
struct TrueColourRequest {
  MsxMode mode = MsxMode::Screen5;
  int width = 16;
  int height = 16;
  std::function<std::array<uint8_t, 3>(int column, int row)> colour;
  DitherMethod dither = DitherMethod::Automatic;
  MsxPaletteChoice palette = MsxPaletteChoice::Automatic;
  std::array<int32_t, 16> locked{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  std::optional<Bytes> palette_file;
};

MsxWrite WriteTrueColour(const TrueColourRequest& request) {
  MsxWrite result;
  ScriptedConsole console("");
  Context context(console, result.files);
  BatchAnswers answers;
  answers.palette_file_out = "OUT.PL5";
  if (request.palette_file) {
    result.files.Put("PAL.PL5", *request.palette_file);
    answers.source_palette_file = "PAL.PL5";
  }
  context.batch = &answers;
  PictureInfo picture;
  picture.BaseName = "FOTO";
  picture.UsedColours = 256;
  picture.Columns = static_cast<int16_t>(request.width);
  picture.Rows = static_cast<int16_t>(request.height);
  OutputSettings settings;
  settings.FirstColumn = 1;
  settings.LastColumn = static_cast<int16_t>(request.width);
  settings.FirstRow = 1;
  settings.LastRow = static_cast<int16_t>(request.height);
  settings.DestinationKind = DestinationKind::Msx;
  settings.MsxMode = request.mode;
  settings.MsxCopyForm = true;
  settings.OutputBaseName = "OUT";
  settings.OutputExtension = ".PIC";
  settings.Dither = request.dither;
  settings.Palette = request.palette;
  settings.LockedColours = request.locked;
  EXPECT_TRUE(context.output.OpenNamed("OUT.PIC"));
  MsxWriter writer;
  writer.Open(context, settings, picture, GreyRamp(256));
  EXPECT_TRUE(writer.TakesTrueColour());
  std::vector<uint8_t> rgb(3 * request.width);
  for (int row = 1; row <= request.height; ++row) {
    for (int column = 1; column <= request.width; ++column) {
      const std::array<uint8_t, 3> colour = request.colour(column, row);
      std::copy(colour.begin(), colour.end(), rgb.begin() + 3 * (column - 1));
    }
    writer.TrueColourPixels(1, row, rgb.data(), request.width);
  }
  writer.Finish(GreyRamp(256));
  context.output.Close();
  result.transcript = console.Transcript();
  result.picture = *result.files.Get("OUT.PIC");
  return result;
}

// A photo-like field of many colours.
std::array<uint8_t, 3> Field(int column, int row) {
  return {static_cast<uint8_t>(column * 15), static_cast<uint8_t>(row * 15),
          static_cast<uint8_t>((column * row * 7) % 256)};
}

TEST(MsxWriterTrueColour, ByDefaultScreensFiveSixSevenChooseAPaletteAndTheLoaderLoadsIt) {
  for (MsxMode mode : {MsxMode::Screen5, MsxMode::Screen6, MsxMode::Screen7}) {
    SCOPED_TRACE(static_cast<int>(mode));
    TrueColourRequest request;
    request.mode = mode;
    request.colour = Field;
    const MsxWrite result = WriteTrueColour(request);
    // Nothing asked; the loader, written again with the palette, is one file.
    const std::string digit = mode == MsxMode::Screen5 ? "5" : mode == MsxMode::Screen6 ? "6" : "7";
    EXPECT_EQ(result.transcript,
              "Geschreven: OUT.PIC\nGeschreven: OUT.LC" + digit + "\nGeschreven: OUT.PL5\n");
    ASSERT_NE(result.files.Get("OUT.PL5"), nullptr);
    const std::string loader = result.Text("OUT.LC" + digit);
    EXPECT_NE(loader.find("BLOAD \"OUT.PL5\",s"), std::string::npos) << loader;
  }
  // --palette=default: the power-on palette, and no palette file.
  TrueColourRequest request;
  request.colour = Field;
  request.palette = MsxPaletteChoice::PowerOn;
  EXPECT_EQ(WriteTrueColour(request).files.Get("OUT.PL5"), nullptr);
}

TEST(MsxWriterTrueColour, AFlatColourTheScreenShowsStaysExactUndithered) {
  struct Case {
    const char* name;
    MsxMode mode;
    int bits;
    std::array<uint8_t, 3> colour;
    int value;  // -1: any, as long as every pixel has the same
  };
  const Case cases[] = {
      // The power-on palette's colour 12, levels (1, 4, 1) as openMSX shows them.
      {"screen 5, power-on palette", MsxMode::Screen5, 4, {39, 155, 39}, 12},
      {"screen 8", MsxMode::Screen8, 8, {115, 155, 155}, 4 * 32 + 3 * 4 + 2},
      {"screen 7, chosen palette", MsxMode::Screen7, 4, {186, 82, 224}, -1},
  };
  for (const Case& test : cases) {
    for (DitherMethod method : {DitherMethod::None, DitherMethod::Automatic}) {
      SCOPED_TRACE(std::string(test.name) + ", method " + std::to_string(static_cast<int>(method)));
      TrueColourRequest request;
      request.mode = test.mode;
      request.dither = method;
      request.palette = test.value >= 0 ? MsxPaletteChoice::PowerOn : MsxPaletteChoice::Automatic;
      request.colour = [&](int, int) { return test.colour; };
      const MsxWrite result = WriteTrueColour(request);
      const std::vector<int> values = CopyValues(result.picture, test.bits);
      const int expected = test.value >= 0 ? test.value : values[0];
      EXPECT_EQ(values, std::vector<int>(values.size(), expected));
      if (test.value < 0) {
        // The register holds the colour's own levels.
        const Bytes& palette = *result.files.Get("OUT.PL5");
        EXPECT_EQ(palette[7 + 2 * expected], 0x56);  // red 5, blue 6
        EXPECT_EQ(palette[8 + 2 * expected], 2);
      }
    }
  }
}

TEST(MsxWriterTrueColour, APaletteFileGivenIsTheOneThePictureGoesTo) {
  // Registers 0 to 15: grey levels 0 to 7 twice, but register 9 pure red.
  std::array<RegisterLevels, PaletteRegisters> registers{};
  for (int index = 0; index < PaletteRegisters; ++index) registers[index] = {index % 8, index % 8, index % 8};
  registers[9] = {7, 0, 0};
  const PaletteFileBytes given = MakePaletteFile(MsxMode::Screen5, registers);
  TrueColourRequest request;
  request.palette_file = Bytes(given.begin(), given.end());
  request.colour = [](int column, int) -> std::array<uint8_t, 3> {
    return column <= 8 ? std::array<uint8_t, 3>{255, 0, 0} : std::array<uint8_t, 3>{115, 115, 115};
  };
  const MsxWrite result = WriteTrueColour(request);
  const std::vector<int> values = CopyValues(result.picture, 4);
  for (size_t index = 0; index < values.size(); ++index) {
    // Red is register 9; grey level 3 the first register that holds it.
    ASSERT_EQ(values[index], index % 16 < 8 ? 9 : 3) << index;
  }
  // The palette file written beside the picture holds the same registers, in their order.
  const Bytes* written = result.files.Get("OUT.PL5");
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(Bytes(written->begin() + 7, written->end()), Bytes(given.begin() + 7, given.end()));
}

TEST(MsxWriterTrueColour, LockedRegistersKeepTheirColours) {
  TrueColourRequest request;
  request.colour = Field;
  request.locked[0] = 0x000000;
  request.locked[15] = 0xFFFFFF;
  request.locked[3] = 0xFF0000;
  const MsxWrite result = WriteTrueColour(request);
  const Bytes& palette = *result.files.Get("OUT.PL5");
  EXPECT_EQ((Bytes{palette[7], palette[8]}), (Bytes{0x00, 0}));
  EXPECT_EQ((Bytes{palette[7 + 30], palette[8 + 30]}), (Bytes{0x77, 7}));
  EXPECT_EQ((Bytes{palette[7 + 6], palette[8 + 6]}), (Bytes{0x70, 0}));
}

}  // namespace
}  // namespace murv::testing
