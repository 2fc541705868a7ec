#include "formats/sixel/sixel_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "formats/sixel/sixel_introducer.h"
#include "sixel_harness.h"

namespace murv::testing {
namespace {

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

struct IntroducerCase {
  const char* name;
  std::string bytes;
  int exit_code;  // -1: read to its end
  const char* message;  // the fatal error's, when it ends
  bool skipped;
  std::vector<int> parameters;  // P1 .. P4 as far as the count goes
};

TEST(SixelReader, IntroducerAndParameters) {
  const std::vector<IntroducerCase> cases = {
      {"plain", "\x1bPq~\x1b\\", -1, "", false, {}},
      {"line ends before the introducer are not characters", "\r\n\x1bPq~\x1b\\", -1, "", false, {}},
      {"eight-bit introducer", "\x90q~\x9c", -1, "", false, {}},
      {"text before the introducer", "hello\r\n\x1bPq~\x1b\\", -1, "", true, {}},
      {"a rejected introducer drops the token after it", "\x1bP \x1bPq\x1b\\", -1, "", false, {}},
      {"tokens after a rejected introducer are skipped", "\x1bP/x\x1bPq\x1b\\", -1, "", true, {}},
      {"three parameters", "\x1bP0;1;0q\x1b\\", -1, "", false, {0, 1, 0}},
      {"an empty field takes no slot", "\x1bP;1q\x1b\\", -1, "", false, {1}},
      {"numbers after the fourth have no place", "\x1bP1;2;3;4;5;6q\x1b\\", -1, "", false,
       {1, 2, 3, 4}},
      {"blanks between the parameters", "\x1bP1 ;\t2 q\x1b\\", -1, "", false, {1, 2}},
      {"a letter before the q", "\x1bP1xq\x1b\\", 1, "Invalid characters in DCS", false, {1}},
      {"end of file inside the parameters", "\x1bP1;2", 1, "Invalid characters in DCS", false, {1, 2}},
      {"no introducer at all", "just text", 1, "Premature end of file", true, {}},
      {"an empty file", "", 1, "Premature end of file", true, {}},
  };
  for (const IntroducerCase& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    SixelPass pass;
    pass.Scan(test_case.bytes);
    EXPECT_EQ(pass.exit_code, test_case.exit_code);
    EXPECT_EQ(SixelPart(pass.picture).SkippedBeforeIntroducer, test_case.skipped);
    const std::vector<int> stored = {SixelPart(pass.picture).P1, SixelPart(pass.picture).P2, SixelPart(pass.picture).P3,
                                     SixelPart(pass.picture).P4};
    EXPECT_EQ(SixelPart(pass.picture).ParameterCount, static_cast<int>(test_case.parameters.size()));
    for (size_t slot = 0; slot < test_case.parameters.size(); ++slot) {
      EXPECT_EQ(stored[slot], test_case.parameters[slot]) << "slot " << slot + 1;
    }
    const std::string& transcript = pass.Transcript();
    EXPECT_EQ(Count(transcript, "Skipped characters before sixel DCS\n"),
              test_case.skipped && test_case.exit_code == -1 ? 1 : 0);
    if (test_case.exit_code == 1) {
      EXPECT_NE(transcript.find(std::string(test_case.message) + "\n\nGestopt\n"),
                std::string::npos)
          << transcript;
    }
  }
}

TEST(SixelReader, SkippedCharactersAreReportedInEveryPass) {
  SixelPass pass;
  ASSERT_TRUE(pass.Scan("text\x1bPq~-\x1b\\"));
  EXPECT_EQ(Count(pass.Transcript(), "Skipped characters before sixel DCS\n"), 1);
  ASSERT_TRUE(pass.Convert());
  EXPECT_EQ(Count(pass.Transcript(), "Skipped characters before sixel DCS\n"), 1);
  EXPECT_EQ(pass.writer.At(1, 6), 0);
}

struct RasterCase {
  const char* name;
  std::string after_q;
  bool found;
  int pan, pad, ph, pv;
  int columns;  // the data's width, or Ph when that is more
};

TEST(SixelReader, RasterAttributes) {
  const std::vector<RasterCase> cases = {
      {"none", "~~", false, 0, 0, 0, 0, 2},
      {"all four", "\"1;1;320;200~~", true, 1, 1, 320, 200, 320},
      {"blanks between them", "\" 1 ; 2; 3 ;4 ~~", true, 1, 2, 3, 4, 3},
      {"two, then data", "\"1;1~~~", true, 1, 1, 0, 0, 3},
      {"a separator after the fourth is taken", "\"3;2;1;20;~~", true, 3, 2, 1, 20, 2},
      {"a number split by a line end", "\"1;1;3\r\n20;200~", true, 1, 1, 320, 200, 320},
      {"a missing first number stops them", "\";;5;6~", true, 0, 0, 0, 0, 1},
      {"a sixel in place of a number", "\"2;~~", true, 2, 0, 0, 0, 2},
  };
  for (const RasterCase& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    SixelPass pass;
    ASSERT_TRUE(pass.Scan(SixelString(test_case.after_q + "-")));
    const PictureInfo& picture = pass.picture;
    EXPECT_EQ(SixelPart(picture).RasterAttributesFound, test_case.found);
    EXPECT_EQ(SixelPart(picture).Pan, test_case.pan);
    EXPECT_EQ(SixelPart(picture).Pad, test_case.pad);
    EXPECT_EQ(SixelPart(picture).Ph, test_case.ph);
    EXPECT_EQ(SixelPart(picture).Pv, test_case.pv);
    EXPECT_EQ(picture.Columns, test_case.columns);
  }
}

struct SizeCase {
  const char* name;
  std::string data;
  int pv;  // 0: no raster attributes
  int rows, columns;
};

TEST(SixelReader, PictureSize) {
  const std::string three_closed = "~~~-~-~~~~-";
  const std::string two_open = "~~-~~~";
  const std::vector<SizeCase> cases = {
      {"three closed bands", three_closed, 0, 18, 4},
      {"three closed bands, Pv 18", three_closed, 18, 18, 4},
      {"three closed bands, Pv 14", three_closed, 14, 14, 4},
      {"three closed bands, Pv 13: one row of the last band", three_closed, 13, 13, 4},
      {"three closed bands, Pv 12: not inside the last band", three_closed, 12, 18, 4},
      {"three closed bands, Pv past the data", three_closed, 40, 40, 4},
      {"two bands, the last not closed", two_open, 0, 12, 3},
      {"two bands, the last not closed, Pv 12", two_open, 12, 12, 3},
      {"two bands, the last not closed, Pv 8", two_open, 8, 8, 3},
      {"a single band without a new line", "~~~", 0, 6, 3},
      {"a carriage return measures the line", "~~~~$~~-", 0, 6, 4},
      {"a leading new line is a blank band", "-~~", 0, 12, 2},
      {"a repeat of 0 fills nothing", "!0~~-", 0, 6, 1},
      {"1024 columns", "!1000~!24?-", 0, 6, 1024},
      {"no sixel sets a pixel: no picture", "??$?-", 0, 0, 0},
  };
  for (const SizeCase& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    const std::string raster =
        test_case.pv == 0 ? "" : "\"1;1;1;" + std::to_string(test_case.pv);
    SixelPass pass;
    ASSERT_TRUE(pass.Scan(SixelString(raster + test_case.data)));
    EXPECT_EQ(pass.picture.Rows, test_case.rows);
    EXPECT_EQ(pass.picture.Columns, test_case.columns);
  }
}

TEST(SixelReader, ColourConversions) {
  struct ColourCase {
    int system, x, y, z;
    SixelColour expected;
  };
  const std::vector<ColourCase> cases = {
      {2, 100, 0, 0, {255, 0, 0}},     {2, 10, 50, 90, {26, 128, 230}},
      {2, 30, 70, 0, {77, 179, 0}},    {2, 100, 100, 100, {255, 255, 255}},
      {1, 120, 50, 100, {255, 0, 0}},  {1, 240, 50, 100, {0, 255, 0}},
      {1, 0, 50, 100, {0, 0, 255}},    {1, 60, 50, 100, {255, 0, 255}},
      {1, 180, 50, 100, {255, 255, 0}}, {1, 300, 50, 100, {0, 255, 255}},
      {1, 77, 50, 0, {128, 128, 128}}, {1, 90, 40, 60, {163, 41, 102}},
      {1, 360, 50, 100, {0, 0, 255}},  {1, 0, 100, 100, {255, 255, 255}},
      {1, 0, 0, 100, {0, 0, 0}},
  };
  for (const ColourCase& test_case : cases) {
    SCOPED_TRACE(::testing::Message() << test_case.system << ";" << test_case.x << ";" << test_case.y
                                    << ";" << test_case.z);
    const SixelColour colour =
        test_case.system == 1 ? SixelColourFromHls(test_case.x, test_case.y, test_case.z)
                              : SixelColourFromRgb(test_case.x, test_case.y, test_case.z);
    EXPECT_EQ(colour.red, test_case.expected.red);
    EXPECT_EQ(colour.green, test_case.expected.green);
    EXPECT_EQ(colour.blue, test_case.expected.blue);
  }
}

TEST(SixelReader, DefinitionsStoreAndSelectionsMark) {
  SixelPass pass;
  ASSERT_TRUE(pass.Scan(SixelString("#1;2;100;0;0#2;1;240;50;100;7#3~-")));
  EXPECT_EQ(pass.palette[1], (PaletteEntry{255, 0, 0, true, false}));
  EXPECT_EQ(pass.palette[2], (PaletteEntry{0, 255, 0, true, false}));
  EXPECT_EQ(pass.palette[3], (PaletteEntry{0, 0, 0, false, true}));
  EXPECT_EQ(pass.picture.CurrentColour, 0);
  EXPECT_EQ(pass.picture.Columns, 1);
}

TEST(SixelReader, ADefinitionSelectsItsColourForTheSixelsAfterIt) {
  SixelPass pass;
  // Colour 4 is defined and drawn with; colour 5 is defined where nothing is drawn.
  ASSERT_TRUE(pass.Scan(SixelString("#4;2;0;100;0~$#5;2;0;0;100$#6@-")));
  EXPECT_TRUE(pass.palette[4].Used);
  EXPECT_FALSE(pass.palette[5].Used);
  EXPECT_TRUE(pass.palette[6].Used);
  ASSERT_TRUE(pass.Convert());
  EXPECT_EQ(pass.writer.At(1, 1), 6);
  EXPECT_EQ(pass.writer.At(1, 2), 4);
}

TEST(SixelReader, BadDataEndsTheProgram) {
  struct BadCase {
    const char* data;
    const char* message;
  };
  const std::vector<BadCase> cases = {
      {"!~", "Invalid repeat sequence"},
      {"!5#", "Invalid repeat sequence"},
      {"#~", "Invalid color sequence"},
      {"#300~", "Invalid color sequence"},
      {"#256;2;0;0;0", "Invalid color sequence"},
      {"#1;2;101;0;0", "Invalid color sequence"},
      {"#1;2;0;0;101", "Invalid color sequence"},
      {"#1;1;361;0;0", "Invalid color sequence"},
      {"#1;1;0;101;0", "Invalid color sequence"},
      {"#1;2;10;20~", "Invalid color sequence"},
      {"#1;2", "Invalid color sequence"},
      {"#99999~", "Invalid color sequence"},
      {"!1025~-", "Plaatje te breed, max = 1024"},
      // The same after the first pixel.
      {"~!~", "Invalid repeat sequence"},
      {"~!5#", "Invalid repeat sequence"},
      {"~#~", "Invalid color sequence"},
      {"~#256~", "Invalid color sequence"},
      {"~#2559~", "Invalid color sequence"},
      {"~#99999~", "Invalid color sequence"},
  };
  for (const BadCase& test_case : cases) {
    SCOPED_TRACE(test_case.data);
    SixelPass pass;
    EXPECT_FALSE(pass.Scan(SixelString(test_case.data)));
    EXPECT_EQ(pass.exit_code, 1);
    EXPECT_NE(pass.Transcript().find(std::string(test_case.message) + "\n\nGestopt\n"),
              std::string::npos)
        << pass.Transcript();
  }
  SixelPass cut_off;
  EXPECT_FALSE(cut_off.Scan("\x1bPq~~-~~"));
  EXPECT_NE(cut_off.Transcript().find("Premature end of file\n"), std::string::npos);
}

TEST(SixelReader, BlanksStandBetweenTheNumbersOfEveryList) {
  // As VT340 files write them: `#0;2; 5;37;69`, `#4 ;1; 60; 49;59`, `! 3 ~`.
  SixelPass pass;
  ASSERT_TRUE(pass.Scan(SixelString("#1 ;2; 100;\t0 ;0  #2;1; 240 ;50;100\f#1 ! 3 ~#2 ~-")));
  EXPECT_EQ(pass.palette[1], (PaletteEntry{255, 0, 0, true, true}));
  EXPECT_EQ(pass.palette[2], (PaletteEntry{0, 255, 0, true, true}));
  EXPECT_EQ(pass.picture.Columns, 4);
  ASSERT_TRUE(pass.Convert());
  EXPECT_EQ(pass.writer.At(3, 6), 1);
  EXPECT_EQ(pass.writer.At(4, 6), 2);
}

TEST(SixelReader, AColourSystemOtherThanHlsOrRgbOnlySelects) {
  // Old files hold `#1;10;0;0`: terminals take it for a selection of colour 1.
  SixelPass pass;
  ASSERT_TRUE(pass.Scan(SixelString("#1;10;0;0~#2;3;1;2;3~-")));
  EXPECT_EQ(pass.palette[1], (PaletteEntry{0, 0, 0, false, true}));
  EXPECT_EQ(pass.palette[2], (PaletteEntry{0, 0, 0, false, true}));
  EXPECT_EQ(pass.picture.Columns, 2);
  ASSERT_TRUE(pass.Convert());
  EXPECT_EQ(pass.writer.At(1, 1), 1);
  EXPECT_EQ(pass.writer.At(2, 1), 2);
}

TEST(SixelReader, ThePictureIsTheFirstStringThatSetsAPixel) {
  // A comment string, a string of definitions (its "?" sets nothing; it selects colour 3),
  // then the picture, which moves down two bands before it draws.
  const std::string file = "\x1bP//~TITLE\x1b\\\r\n" + SixelString("?$#1;2;100;0;0#3", "9;1;") +
                           "\r\n\x1b[?80h" + SixelString("--#1~~-", "0;2") + "\r\n" +
                           SixelString("#4~~~~~-");
  SixelPass pass;
  ASSERT_TRUE(pass.Scan(file));
  EXPECT_EQ(pass.picture.Columns, 2);
  EXPECT_EQ(pass.picture.Rows, 18);
  EXPECT_EQ(SixelPart(pass.picture).ParameterCount, 2);
  EXPECT_EQ(SixelPart(pass.picture).P1, 0);
  EXPECT_EQ(SixelPart(pass.picture).P2, 2);
  EXPECT_EQ(SixelPart(pass.picture).P3, 0);
  EXPECT_EQ(pass.palette[1], (PaletteEntry{255, 0, 0, true, true}));
  EXPECT_FALSE(pass.palette[3].Used);
  EXPECT_FALSE(pass.palette[4].Used);
  EXPECT_EQ(pass.Transcript(), "Skipped characters before sixel DCS\n"
                               "Working on sixel line    \b\b\b  7\b\b\b 13\b\b\b 19\nConverted\n");
  ASSERT_TRUE(pass.Convert());
  EXPECT_EQ(pass.writer.pixels.size(), 36u);
  EXPECT_EQ(pass.writer.At(2, 12), 0);
  EXPECT_EQ(pass.writer.At(2, 13), 1);
  // A region ending in the blank bands is converted from the picture string too.
  SixelPass region;
  ASSERT_TRUE(region.Scan(file));
  ASSERT_TRUE(region.Convert(4));
  EXPECT_EQ(region.writer.pixels.size(), 8u);
  EXPECT_EQ(region.writer.At(1, 4), 0);
}

TEST(SixelReader, AFileWithoutAPixelHasNoPicture) {
  for (const std::string& file : {SixelString("#1;2;0;0;0") + SixelString("!9?-"),
                                  SixelString("") + "\r\n\x1bP/x\x1b\\"}) {
    SixelPass pass;
    ASSERT_TRUE(pass.Scan(file));
    EXPECT_EQ(pass.picture.Columns, 0);
    EXPECT_EQ(pass.picture.Rows, 0);
  }
}

TEST(SixelReader, RasterAttributesLargerThanTheDataAreBackground) {
  SixelPass pass;
  ASSERT_TRUE(pass.Scan(SixelString("\"1;1;5;15#1~~-#2~")));
  EXPECT_EQ(pass.picture.Columns, 5);
  EXPECT_EQ(pass.picture.Rows, 15);
  ASSERT_TRUE(pass.Convert());
  EXPECT_EQ(pass.writer.pixels.size(), 75u);
  EXPECT_EQ(pass.writer.At(2, 1), 1);
  EXPECT_EQ(pass.writer.At(3, 1), 0);
  EXPECT_EQ(pass.writer.At(1, 7), 2);
  EXPECT_EQ(pass.writer.At(5, 15), 0);
  // Ph beyond the band store is held to its 1024 columns.
  SixelPass wide;
  ASSERT_TRUE(wide.Scan(SixelString("\"1;1;3000;1~-")));
  EXPECT_EQ(wide.picture.Columns, 1024);
  EXPECT_EQ(wide.picture.Rows, 1);
}

TEST(SixelReader, CellsNoSixelReachesMakeTheBackgroundAColourInUse) {
  struct Case {
    const char* data;
    bool background;
  };
  const Case cases[] = {
      {"#1~~-", false},
      {"#1~@-", true},                   // column 2 sets only its top row
      {"#1~~-#1~", true},                // the second band is narrower
      {"#1~~$#2@~-", false},             // two passes fill the band together
      {"\"1;1;2;12#1~~-", true},          // rows declared below the data
      {"\"1;1;3;3#1FFF-", false},         // only the declared rows count
      {"\"1;1;3;3#1FFE-", true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.data);
    SixelPass pass;
    ASSERT_TRUE(pass.Scan(SixelString(test.data)));
    EXPECT_EQ(pass.palette[0].Used, test.background);
    EXPECT_FALSE(pass.palette[0].Defined);
  }
}

TEST(SixelReader, RegistersNeverDefinedHoldTheTerminalsColours) {
  struct RegisterCase {
    int colour;
    SixelColour expected;
  };
  const std::vector<RegisterCase> cases = {
      {0, {0, 0, 0}},       {1, {51, 51, 204}},    {2, {204, 33, 33}},   {7, {135, 135, 135}},
      {8, {66, 66, 66}},    {9, {84, 84, 153}},    {15, {204, 204, 204}}, {16, {0, 0, 0}},
      {17, {0, 0, 51}},     {52, {51, 0, 0}},      {231, {255, 255, 255}}, {232, {0, 0, 0}},
      {255, {253, 253, 253}},
  };
  for (const RegisterCase& test_case : cases) {
    SCOPED_TRACE(test_case.colour);
    EXPECT_EQ(SixelRegisterColour(test_case.colour), test_case.expected);
  }
}

TEST(SixelReader, ProgressLine) {
  SixelPass pass;
  ASSERT_TRUE(pass.Scan(SixelString("~-~-")));
  EXPECT_EQ(pass.Transcript(), "Working on sixel line    \b\b\b  7\b\b\b 13\nConverted\n");
}

TEST(SixelReader, ColourPassesBuildTheBand) {
  SixelPass pass;
  // Colour 1 fills column 1; "?" of colour 2 sets nothing; "A" (bit 1) of colour 3 wins in
  // row 2; column 2 has only its top bit set.
  ASSERT_TRUE(pass.Scan(SixelString("#1~~$#2??$#3A@-")));
  ASSERT_TRUE(pass.Convert());
  const PixelMapWriter& writer = pass.writer;
  EXPECT_EQ(writer.pixels.size(), 12u);
  for (int row : {1, 3, 4, 5, 6}) EXPECT_EQ(writer.At(1, row), 1) << row;
  EXPECT_EQ(writer.At(1, 2), 3);
  EXPECT_EQ(writer.At(2, 1), 3);
  for (int row = 2; row <= 6; ++row) EXPECT_EQ(writer.At(2, row), 1) << row;
  EXPECT_EQ(pass.Transcript(), "Working on sixel line    \b\b\b  7\nConverted\n");
}

TEST(SixelReader, UnsetBitsAreColourZero) {
  SixelPass pass;
  ASSERT_TRUE(pass.Scan(SixelString("#1@-#2!3?")));
  ASSERT_TRUE(pass.Convert());
  EXPECT_EQ(pass.writer.At(1, 1), 1);
  for (int row = 2; row <= 12; ++row) EXPECT_EQ(pass.writer.At(1, row), 0) << row;
}

TEST(SixelReader, ConversionEndsBelowTheRegion) {
  // The third band holds an error that a conversion stopping early never reaches.
  const std::string file = SixelString("#1~-#2~-!~-");
  for (int last_row : {6, 7, 12}) {
    SCOPED_TRACE(last_row);
    SixelPass pass;
    ASSERT_FALSE(pass.Scan(file));  // the analysis reads it all
    pass.picture.Rows = 18;
    pass.picture.Columns = 1;
    ASSERT_TRUE(pass.Convert(last_row));
    EXPECT_EQ(pass.writer.last_row, last_row);
    EXPECT_EQ(pass.writer.At(1, 6), 1);
    if (last_row >= 7) {
      EXPECT_EQ(pass.writer.At(1, 7), 2);
    }
    EXPECT_NE(pass.Transcript().find("\nConverted\n"), std::string::npos);
  }
}

TEST(SixelReader, KeyPressEndsAPassAtANewLine) {
  SixelPass pass;
  const std::string file = SixelString("#1~~-#2~~~-#3~~~~-");
  pass.console.PressKeyAfterPolls(1);
  ASSERT_TRUE(pass.Scan(file));
  EXPECT_EQ(pass.picture.Rows, 6);
  EXPECT_EQ(pass.picture.Columns, 2);
  EXPECT_FALSE(pass.palette[3].Used);
  EXPECT_EQ(pass.Transcript(), "Working on sixel line    \b\b\b  7\nConverted\n");

  // A conversion stopped at the second new line emits only the first band.
  pass.console.DiscardWaitingKeys();
  pass.picture.Rows = 18;
  pass.picture.Columns = 4;
  pass.console.PressKeyAfterPolls(1);
  ASSERT_TRUE(pass.Convert());
  EXPECT_EQ(pass.writer.last_row, 6);
  EXPECT_EQ(pass.writer.pixels.size(), 24u);
  EXPECT_EQ(pass.Transcript(), "Working on sixel line    \b\b\b  7\nConverted\n");
}

TEST(SixelReader, LinesLongerThanTheBandStoreAreCut) {
  // After an analysis stopped early, a conversion meets a line past 1024 columns.
  SixelPass pass;
  pass.console.PressKeyAfterPolls(1);
  ASSERT_TRUE(pass.Scan(SixelString("#1~~-!2000~!32767~!32767~-")));
  EXPECT_EQ(pass.picture.Columns, 2);
  pass.console.DiscardWaitingKeys();
  ASSERT_TRUE(pass.Convert());
  EXPECT_EQ(pass.writer.At(2, 12), 1);
  EXPECT_EQ(pass.writer.At(3, 12), -1);
}

TEST(SixelReader, ScreenDestinationRingsInsteadOfProgress) {
  SixelPass pass;
  ASSERT_TRUE(pass.Scan(SixelString("~-")));
  OutputSettings settings;
  settings.DestinationKind = DestinationKind::Screen;
  settings.FirstColumn = 1;
  settings.LastColumn = 1;
  settings.FirstRow = 1;
  settings.LastRow = 6;
  pass.context.sink.Attach(settings, &pass.writer);
  pass.context.input.Open("T.SIX");
  pass.console.ClearTranscript();
  DecodeSixel(pass.context, pass.picture, settings, pass.palette);
  EXPECT_EQ(pass.Transcript(), "\a\n");
  EXPECT_EQ(pass.writer.pixels.size(), 6u);
}

// The data as its tokens, with a | between them: `Plain` joins them as files have them,
// `Spaced` with a blank between every two, which the reader takes token by token.
std::string Plain(const std::string& tokens) {
  std::string data;
  for (char character : tokens) {
    if (character != '|') data += character;
  }
  return data;
}

std::string Spaced(const std::string& tokens) {
  std::string data = tokens;
  std::replace(data.begin(), data.end(), '|', ' ');
  return data;
}

// Both passes over the file; the pixels, the palette and the size.
struct Reading {
  std::map<std::pair<int, int>, int> pixels;
  std::vector<PaletteEntry> palette;
  int rows = 0, columns = 0;
  bool operator==(const Reading&) const = default;
};

Reading Read(const std::string& file) {
  SixelPass pass;
  Reading reading;
  if (!pass.Scan(file) || !pass.Convert()) return reading;
  reading.pixels = pass.writer.pixels;
  for (int colour = 0; colour < 256; ++colour) reading.palette.push_back(pass.palette[colour]);
  reading.rows = pass.picture.Rows;
  reading.columns = pass.picture.Columns;
  return reading;
}

TEST(SixelReader, PlainDataReadsAsItsTokensAcrossTheBufferEnd) {
  // Selections followed by every kind of token, definitions (one with a blank before its
  // separator), repeats of one to five digits and of nothing, carriage returns, line ends
  // inside numbers; the last band is closed by the end of the string.
  const std::string tokens =
      "#|2|@|A|B|!|1|~|!|23|?|!|156|N|#|12|~|$|#|1|~|~|!|7|@|$|#|255|!|3|B|-|#|3|#|4|~|!|0|~|"
      "!|12|?|~|$|#|40|$|#|41|-|#|5|;|2|;|50|;|0|;|50|!|00090|?|$|#|1\r\n7|!|2\r\n0|C|$|"
      "#|9|\r\n|~|#|1\n6|~|#|2\r4|~|#|6 ;2;0;0;100|~|!|00002|o|~";
  // Line ends before the data put its tokens across the end of the first buffer fill,
  // one offset after another.
  const std::string before = "\x1bPq#1~-";
  const size_t first_fill = InputStream::BufferSize;
  const Reading expected = Read(SixelString("#1~-" + Spaced(tokens)));
  ASSERT_EQ(expected.rows, 24);
  ASSERT_EQ(expected.columns, 184);
  const std::string data = Plain(tokens);
  for (size_t shift = 0; shift <= data.size() + 1; ++shift) {
    SCOPED_TRACE(shift);
    const std::string padding(first_fill + shift - before.size() - data.size() - 1, '\n');
    EXPECT_EQ(Read(before + padding + data + "\x1b\\"), expected);
  }
}

TEST(SixelReader, SixelsAndRepeatsUpToTheEndOfTheBandStore) {
  struct StoreCase {
    const char* data;  // from column 1 of the picture's second band
    bool fits;         // in the analysis: the line is at most 1024 columns
  };
  // Each line sets column 1024 in colour 2; some go on past it.
  const StoreCase cases[] = {
      {"!1023?~", true},     {"!1022?~~", true},   {"~!1023~", true},      {"!1020?~~~~", true},
      {"!1023?~~", false},   {"!1022?!3~", false}, {"!1020?~~~~~", false}, {"!1000?!24~~", false},
      {"!1000?!30~", false}, {"~!1024~", false},
  };
  for (const StoreCase& test_case : cases) {
    SCOPED_TRACE(test_case.data);
    const std::string file = SixelString(std::string("#1~~-#2") + test_case.data + "-");
    SixelPass pass;
    EXPECT_EQ(pass.Scan(file), test_case.fits);
    // A conversion after an analysis stopped at the first new line meets the whole line:
    // the store takes its first 1024 columns.
    SixelPass cut;
    cut.console.PressKeyAfterPolls(1);
    ASSERT_TRUE(cut.Scan(file));
    cut.console.DiscardWaitingKeys();
    cut.picture.Columns = 1024;
    ASSERT_TRUE(cut.Convert());
    EXPECT_EQ(cut.writer.At(1024, 7), 2);
    EXPECT_EQ(cut.writer.At(1024, 12), 2);
    EXPECT_EQ(cut.writer.At(1025, 12), -1);
    EXPECT_EQ(cut.writer.At(1, 1), 1);
  }
}

TEST(SixelReader, ATokenCutOffByTheFileEndIsNotFinishedFromOlderBytes) {
  // The file's second buffer fill holds line ends and the token; the buffer behind it
  // still holds sixels of the first fill.
  const std::string before = "\x1bPq#1" + std::string(12, '~') + "-";
  for (const std::string ending : {"!2", "!23", "!234", "!1000", "#12", "~!", "~#"}) {
    SCOPED_TRACE(ending);
    SixelPass whole;
    EXPECT_FALSE(whole.Scan(before + ending));
    std::string file = before;
    file.resize(InputStream::BufferSize + 8, '\n');
    SixelPass cut;
    EXPECT_FALSE(cut.Scan(file + ending));
    EXPECT_EQ(cut.Transcript(), whole.Transcript());
  }
}

}  // namespace
}  // namespace murv::testing
