// Whole runs of the murv binary with sixel as the source or the destination.
#include <gtest/gtest.h>

#include <string>

#include "../pcx_fixtures.h"
#include "../test_support.h"

namespace murv::testing {
namespace {

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(SixelEndToEnd, PcxBecomesSixel) {
  const std::string directory = MakeTemporaryDirectory();
  // 3 x 2 pixels of the grey colours 1, 2 and 3: row 1 is 1 2 3, row 2 is 3 2 1.
  WriteFile(directory + "/T.PCX", EightBitPcx(3, 2, {1, 2, 3, 3, 2, 1}).Bytes());
  const BinaryRun run =
      RunMurv(directory, {"T.PCX"}, "SIXEL\n\n\n\n\n\n\n\n\nEINDE\n");
  EXPECT_EQ(run.exit_code, 0) << run.stdout_text;
  EXPECT_NE(run.stdout_text.find("Vergroting horizontaal [1] ? \n"
                                 "Vergroting verticaal [1] ? \n"
                                 "Sixel device [geen] ? \n"
                                 "Naam uitvoer bestand (ESCAPE om te stoppen) [T.SXL]? "),
            std::string::npos)
      << run.stdout_text;
  // The three greys round to 0, 1 and 1 percent; white is added as number 3, and the four
  // lines of the band below the picture stay unpainted.
  EXPECT_EQ(Visible(Text(ReadFile(directory + "/T.SXL"))),
            Visible("\x1bP0;0;9q\"1;1;3;2\r\n"
                    "#0;2;0;0;0\r\n#1;2;1;1;1\r\n#2;2;1;1;1\r\n#3;2;100;100;100\r\n"
                    "#0@?A$\r\n#1?B?$\r\n#2A?@$\r\n-\r\n\x1b\\"));
}

TEST(SixelEndToEnd, SixelBecomesSixel) {
  const std::string directory = MakeTemporaryDirectory();
  WriteFile(directory + "/T.SIX",
            FromText("junk\r\n\x1bP0;1q\"1;1;3;6\r\n#1;2;100;0;0#2;2;0;0;100\r\n"
                     "#1~~$#2??~-\x1b\\"));
  // The default name is the source's own: the file is converted, not truncated.
  const BinaryRun run =
      RunMurv(directory, {"T.SIX"}, "SIXEL\n\n\n\n\n\n\n\nT.SIX\nJ\nEINDE\n");
  EXPECT_EQ(run.exit_code, 0) << run.stdout_text;
  const std::string& transcript = run.stdout_text;
  EXPECT_EQ(Count(transcript, "Skipped characters before sixel DCS\n"), 2) << transcript;
  // The analysis reads to the terminator; the conversion stops below the region's last
  // row, where the band that follows is only counted.
  EXPECT_EQ(Count(transcript, "Working on sixel line    \b\b\b  7\nConverted\n"), 1);
  EXPECT_EQ(Count(transcript, "Working on sixel line    \b\b\b  7\b\b\b 13\nConverted\n"), 1);
  EXPECT_NE(transcript.find("\nSkipped characters before DCS\n"
                            "Protocol Selectors\n"
                            "Macro parameter = 0\n"
                            "Background color parameter = 1 : Overstrike\n"
                            "Raster attributes found: \n"
                            "  Pan = 1\n"
                            "  Pad = 1  aspect ratio 1:1\n"
                            "  Background horizontal size = 3\n"
                            "             vertical size   = 6\n"
                            "Picture T.SIX is 3 kolommen en 6 rijen\n"
                            "Aantal kleuren in gebruik    = 2\n"
                            "Aantal kleuren gedefinieerd  = 2\n"),
            std::string::npos)
      << transcript;
  EXPECT_EQ(Visible(Text(ReadFile(directory + "/T.SIX"))),
            Visible("\x1bP0;0;9q\"1;1;3;6\r\n"
                    "#0;2;100;0;0\r\n#1;2;0;0;100\r\n#2;2;100;100;100\r\n"
                    "#0!2~?$\r\n#1!2?~$\r\n-\r\n\x1b\\"));
}

TEST(SixelEndToEnd, BadSixelStopsWithItsMessage) {
  const std::string directory = MakeTemporaryDirectory();
  WriteFile(directory + "/T.SXL", FromText("\x1bPq#1~!~-\x1b\\"));
  const BinaryRun run = RunMurv(directory, {"T.SXL"}, "PCX\n");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.stdout_text, ExpectedBanner() + "Working on sixel line    Invalid repeat sequence\n"
                                                "\nGestopt\n");
}

TEST(SixelEndToEnd, ColoursNeverDefinedTakeTheTerminalsRegisters) {
  const std::string directory = MakeTemporaryDirectory();
  WriteFile(directory + "/T.SIX", FromText("\x1bPq#1~#2~#17~-\x1b\\"));
  const BinaryRun run = RunMurv(directory, {"T.SIX"}, "PCX\n\n\n\n\n\nEINDE\n");
  ASSERT_EQ(run.exit_code, 0) << run.stdout_text;
  EXPECT_NE(run.stdout_text.find("Aantal kleuren in gebruik    = 3\n"
                                 "Aantal kleuren gedefinieerd  = 0\n"),
            std::string::npos)
      << run.stdout_text;
  const Bytes pcx = ReadFile(directory + "/T.PCX");
  ASSERT_GT(pcx.size(), 769u);
  const size_t block = pcx.size() - 768;  // after the marker 12
  EXPECT_EQ(pcx[block - 1], 12);
  const Bytes expected = {51, 51, 204, 204, 33, 33};
  EXPECT_EQ(Bytes(pcx.begin() + static_cast<long>(block + 3), pcx.begin() + static_cast<long>(block + 9)),
            expected);
  EXPECT_EQ(Bytes(pcx.begin() + static_cast<long>(block + 17 * 3),
                  pcx.begin() + static_cast<long>(block + 18 * 3)),
            (Bytes{0, 0, 51}));
}

TEST(SixelEndToEnd, SixelsOfNoSelectedColourAreWhiteOnTheBlackBackground) {
  const std::string directory = MakeTemporaryDirectory();
  WriteFile(directory + "/T.SIX", FromText("\x1bPq~@-\x1b\\"));
  const BinaryRun run = RunMurv(directory, {"T.SIX"}, "PCX\n\n\n\n\n\nT.PCX\nEINDE\n");
  ASSERT_EQ(run.exit_code, 0) << run.stdout_text;
  const Bytes pcx = ReadFile(directory + "/T.PCX");
  ASSERT_EQ(pcx.size(), 128u + 7u);
  // A 1-bit file, black 0 and white 1: column 1 white, column 2 white only in row 1.
  EXPECT_EQ(pcx[3], 1);
  EXPECT_EQ((Bytes(pcx.begin() + 16, pcx.begin() + 22)), (Bytes{0, 0, 0, 255, 255, 255}));
  EXPECT_EQ((Bytes(pcx.begin() + 128, pcx.end())), (Bytes{0xC1, 0xC0, 0x80, 0x80, 0x80, 0x80, 0x80}));
}

TEST(SixelEndToEnd, AFileWithoutSixelDataIsRefusedAfterTheReport) {
  const std::string directory = MakeTemporaryDirectory();
  WriteFile(directory + "/T.SIX", FromText("\x1bP//~comment\x1b\\\x1bPq#1;2;0;0;0?$\x1b\\\r\n"));
  const BinaryRun run = RunMurv(directory, {"T.SIX"}, "PCX\n");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.stdout_text.find("Picture T.SIX is 0 kolommen en 0 rijen\n"
                                 "Aantal kleuren in gebruik    = 2\n"
                                 "Aantal kleuren gedefinieerd  = 2\n"
                                 "No sixel data in the file\n\nGestopt\n"),
            std::string::npos)
      << run.stdout_text;
  EXPECT_EQ(run.stdout_text.find("Bestemming"), std::string::npos);
}

}  // namespace
}  // namespace murv::testing
