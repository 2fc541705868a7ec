#include <gtest/gtest.h>

#include "../../reader_run.h"
#include "../../test_support.h"
#include "formats/dynpub/dynpub_reader.h"

namespace murv::testing {
namespace {

// The 384-byte header with an identification text, then the packets.
Bytes Page(const std::string& identification, const Bytes& packets) {
  Bytes file(384 + packets.size(), 0);
  std::copy(identification.begin(), identification.end(), file.begin());
  std::copy(packets.begin(), packets.end(), file.begin() + 384);
  return file;
}

// Packets for a row of 64 copies of one byte.
Bytes RunRow(uint8_t byte) { return {0x80 + 63, byte}; }

struct PageRead {
  PictureInfo picture;
  PaletteTable palette;
  std::vector<std::vector<uint8_t>> rows;
  std::string transcript;  // of the decode pass, or of the scan when that ended the program
  int exit_code = -1;
  bool graphics_left = false;
};

PageRead ReadPage(const Bytes& file, int key_after_polls = -1,
                  DestinationKind destination = DestinationKind::Pcx) {
  ReaderRun run = RunReader(ScanDynamicPublisher, DecodeDynamicPublisher, "PAGINA.PCT", file,
                            PictureInfo{}, {"", key_after_polls, nullptr, destination, {}});
  return {run.picture, run.palette, run.Rows(),
          run.exit_code == -1 ? run.decode_transcript : run.scan_transcript, run.exit_code,
          run.graphics_left};
}

TEST(DynamicPublisher, BothIdentificationTextsAreAccepted) {
  for (const char* text : {"DYNAMIC PUBLISHER SCREEN", "E U R O PUBLISHER SCREEN"}) {
    SCOPED_TRACE(text);
    PageRead read = ReadPage(Page(text, {}));
    EXPECT_EQ(read.exit_code, -1);
    EXPECT_EQ(read.picture.Columns, 512);
    EXPECT_EQ(read.picture.Rows, 704);
    EXPECT_TRUE(read.picture.Monochrome);
    EXPECT_EQ(read.palette[0], (PaletteEntry{255, 255, 255, true, true}));
    EXPECT_EQ(read.palette[1], (PaletteEntry{0, 0, 0, true, true}));
    EXPECT_FALSE(read.palette[2].Defined || read.palette[2].Used);
  }
}

TEST(DynamicPublisher, OtherFilesShowWhatWasFoundSafely) {
  struct Case {
    const char* name;
    Bytes start;
    std::string shown;
  };
  const Case cases[] = {
      {"small letters", Bytes{'d', 'y', 'n', 'a', 'm', 'i', 'c'}, "dynamic?????????????????"},
      {"terminal controls", Bytes{0x1B, '[', '2', 'J', 0x07, 0x9B, 'A', 0x7F}, "?[2J??A?????????????????"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Bytes file = test.start;
    file.resize(400, 0);
    PageRead read = ReadPage(file);
    EXPECT_EQ(read.exit_code, 1);
    EXPECT_EQ(read.transcript, "\nx" + test.shown + "x\nxDYNAMIC PUBLISHER SCREENx\n"
                               "Geen Dynamic Publisher picture\n\nGestopt\n");
  }
}

TEST(DynamicPublisher, PacketsAndNibbleOrder) {
  Bytes packets;
  // Row 1: a literal of 0x01, 0x10, then 62 bytes 0 as a run.
  packets.insert(packets.end(), {0x01, 0x01, 0x10, 0x80 + 61, 0x00});
  // Row 2: 255 and 0xFF give 128 black bytes; the row keeps 512 pixels.
  packets.insert(packets.end(), {0xFF, 0xFF});
  // Row 3: a run of 60, then a literal of 10 (from 60 to 70): the rest is dropped.
  packets.insert(packets.end(), {0x80 + 59, 0x00, 0x09, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF});
  // Row 4: 64 literals one at a time (control 0), alternating 0x0F and 0xF0.
  for (int index = 0; index < 64; ++index) packets.insert(packets.end(), {0x00, static_cast<uint8_t>(index % 2 ? 0xF0 : 0x0F)});
  // Row 5: a literal of 128 (control 127): its second half is dropped.
  packets.push_back(0x7F);
  for (int index = 0; index < 128; ++index) packets.push_back(index < 64 ? 0x00 : 0xFF);
  // Row 6 starts with a new packet.
  Bytes row6 = RunRow(0x80);
  packets.insert(packets.end(), row6.begin(), row6.end());

  PageRead read = ReadPage(Page("DYNAMIC PUBLISHER SCREEN", packets));
  ASSERT_EQ(read.rows.size(), 704u);
  for (const auto& row : read.rows) ASSERT_EQ(row.size(), 512u);
  EXPECT_EQ(Bytes(read.rows[0].begin(), read.rows[0].begin() + 16),
            (Bytes{0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(std::count(read.rows[0].begin(), read.rows[0].end(), 1), 2);
  EXPECT_EQ(std::count(read.rows[1].begin(), read.rows[1].end(), 1), 512);
  EXPECT_EQ(std::count(read.rows[2].begin(), read.rows[2].begin() + 480, 1), 0);
  EXPECT_EQ(std::count(read.rows[2].begin() + 480, read.rows[2].end(), 1), 32);
  EXPECT_EQ(Bytes(read.rows[3].begin(), read.rows[3].begin() + 16),
            (Bytes{1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}));
  EXPECT_EQ(std::count(read.rows[4].begin(), read.rows[4].end(), 1), 0);
  // 0x80: low half 0000, high half 1000.
  EXPECT_EQ(Bytes(read.rows[5].begin(), read.rows[5].begin() + 8), (Bytes{0, 0, 0, 0, 1, 0, 0, 0}));
}

TEST(DynamicPublisher, ATruncatedPageReadsOnFromEndOfFileBytes) {
  PageRead read = ReadPage(Page("DYNAMIC PUBLISHER SCREEN", RunRow(0xFF)));
  ASSERT_EQ(read.exit_code, -1);
  ASSERT_EQ(read.rows.size(), 704u);
  EXPECT_EQ(std::count(read.rows[0].begin(), read.rows[0].end(), 1), 512);
  // Past the end: literals of 27 bytes of 26 (0001 1010: pixels 1 0 1 0 0 0 0 1).
  EXPECT_EQ(Bytes(read.rows[703].begin(), read.rows[703].begin() + 8), (Bytes{1, 0, 1, 0, 0, 0, 0, 1}));
  EXPECT_NE(read.transcript.find("\nGereed\n"), std::string::npos);
}

TEST(DynamicPublisher, ProgressAndAKeyThatStops) {
  PageRead read = ReadPage(Page("DYNAMIC PUBLISHER SCREEN", {}));
  EXPECT_TRUE(read.transcript.starts_with("Bezig met rij: 1\rBezig met rij: 2\rBezig"));
  EXPECT_TRUE(read.transcript.ends_with("\rBezig met rij: 704\r\nGereed\n"));
  PageRead stopped = ReadPage(Page("DYNAMIC PUBLISHER SCREEN", {}), 2);
  EXPECT_EQ(stopped.rows.size(), 3u);
  EXPECT_EQ(Visible(stopped.transcript),
            "Bezig met rij: 1<CR>Bezig met rij: 2<CR>Bezig met rij: 3");
}

TEST(DynamicPublisher, OnTheScreenTheProgressIsSilent) {
  PageRead read = ReadPage(Page("DYNAMIC PUBLISHER SCREEN", {}), -1, DestinationKind::Screen);
  EXPECT_EQ(Visible(read.transcript), "<07>\n");
  PageRead stopped = ReadPage(Page("DYNAMIC PUBLISHER SCREEN", {}), 0, DestinationKind::Screen);
  EXPECT_EQ(stopped.rows.size(), 1u);
  EXPECT_TRUE(stopped.graphics_left);
  EXPECT_EQ(stopped.transcript, "");
}

TEST(DynamicPublisher, PageToPcxThroughTheBinary) {
  Bytes packets;
  for (int row = 0; row < 704; ++row) {
    Bytes packet = RunRow(row % 2 ? 0x0F : 0x00);
    packets.insert(packets.end(), packet.begin(), packet.end());
  }
  const std::string directory = MakeTemporaryDirectory();
  WriteFile(directory + "/PAGINA.PCT", Page("E U R O PUBLISHER SCREEN", packets));
  BinaryRun run = RunMurv(directory, {"PAGINA.PCT"}, "PCX\n\n\n\n\n\n\nEINDE\n");
  ASSERT_EQ(run.exit_code, 0) << run.stdout_text;
  EXPECT_NE(run.stdout_text.find("Picture PAGINA.PCT is 512 kolommen en 704 rijen\n"),
            std::string::npos);
  EXPECT_NE(run.stdout_text.find("Invers [nee]? \n"), std::string::npos);
  if (!HaveTool("convert") || !HaveTool("pcxtoppm")) GTEST_SKIP() << "convert or pcxtoppm is not installed";
  // netpbm draws a 1-bit file in its header colours.
  std::string grey;
  ASSERT_EQ(RunShell("cd " + directory + " && pcxtoppm PAGINA.PCX | convert - -depth 8 gray:- | od -An -v -tu1 | tr -s ' \\n' ' '",
                     &grey), 0);
  // Row 1 white; row 2 starts with four black pixels (low half 1111 first).
  std::vector<int> values;
  for (size_t at = 0; at < grey.size();) {
    size_t next = grey.find(' ', at);
    if (next == std::string::npos) next = grey.size();
    if (next > at) values.push_back(std::stoi(grey.substr(at, next - at)));
    at = next + 1;
  }
  ASSERT_EQ(values.size(), 512u * 704u);
  EXPECT_EQ(values[0], 255);
  EXPECT_EQ(values[511], 255);
  EXPECT_EQ(values[512], 0);
  EXPECT_EQ(values[515], 0);
  EXPECT_EQ(values[516], 255);
}

}  // namespace
}  // namespace murv::testing
