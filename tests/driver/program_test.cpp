#include "driver/program.h"

#include <gtest/gtest.h>

#include "picture/pixel_sink.h"
#include "platform/program_end.h"
#include "pcx_fixtures.h"
#include "recording_writer.h"
#include "test_support.h"

namespace murv {
namespace {

using testing::Bytes;
using testing::MemoryRun;

TEST(PixelSink, ClipsInvertsAndRebases) {
  testing::RecordingWriter writer;
  PixelSink sink;
  OutputSettings settings;
  settings.FirstColumn = 10;
  settings.LastColumn = 12;
  settings.FirstRow = 2;
  settings.LastRow = 2;
  settings.DestinationKind = DestinationKind::Pcx;
  settings.Inverse = true;
  sink.Attach(settings, &writer);
  for (int row = 1; row <= 3; ++row) {
    for (int column = 1; column <= 20; ++column) sink.EmitPixel(column, row, column == 10 ? 1 : (column == 11 ? 0 : 6));
  }
  // Column 10 arrives as column 1; 1 and 0 swap, 6 becomes 7.
  EXPECT_EQ(writer.rows, (std::vector<std::vector<uint8_t>>{{0, 1, 7}}));
  EXPECT_TRUE(writer.order_ok);

  testing::RecordingWriter unused;
  settings.DestinationKind = DestinationKind::Analysis;
  sink.Attach(settings, &unused);
  sink.EmitPixel(10, 2, 1);
  EXPECT_TRUE(unused.rows.empty());
}

// A 4 x 2 picture in the given colours, 8 bits without palette block: the header gives
// colours 0 to 15 (black), the rest are used without a colour.
Bytes SmallPcx(std::vector<uint8_t> pixels) {
  testing::PcxFixture fixture = testing::EightBitPcx(4, 2, std::move(pixels));
  fixture.trailing_palette.clear();
  fixture.header_palette = {0, 0, 0, 255, 255, 255, 10, 20, 30};
  return fixture.Bytes();
}

TEST(Program, AConversionStoppedByAKeyLeavesAFileOfTheRowsItHas) {
  struct Case {
    const char* destination;
    const char* keys;  // from the destination to the end
    const char* file;
  };
  const Case cases[] = {
      {"PCX", "\r\r\r\rKOPIE.PCX\rEINDE\r", "KOPIE.PCX"},
      {"SIXEL", "\r\r\r\r\r\r\rKOPIE.SXL\rEINDE\r", "KOPIE.SXL"},
      {"MSX8C", "\r\r\r\rKOPIE.CC8\rEINDE\r", "KOPIE.CC8"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.destination);
    MemoryRun run(std::string(test.destination) + "\r" + test.keys);
    testing::PcxFixture fixture = testing::EightBitPcx(4, 5, std::vector<uint8_t>(20, 2));
    fixture.data[0] = 1;
    fixture.data[1] = 3;
    run.files.Put("FOTO.PCX", fixture.Bytes());
    // Five polls in the analysis, one after each row; the key comes after row 2 of the
    // conversion.
    run.console.PressKeyAfterPolls(6);
    EXPECT_EQ(run.Run({"FOTO.PCX"}), 0);
    const Bytes* written = run.files.Get(test.file);
    ASSERT_NE(written, nullptr) << run.Transcript();
    const std::string text(written->begin(), written->end());
    if (std::string(test.destination) == "PCX") {
      EXPECT_EQ((*written)[10], 1);  // Ymax: two rows
      EXPECT_EQ((*written)[14], 2);
    } else if (std::string(test.destination) == "SIXEL") {
      EXPECT_NE(text.find("\"1;1;4;2\r\n"), std::string::npos) << testing::Visible(text);
    } else {
      // Two rows of the region, 256 columns wide.
      EXPECT_EQ(written->size(), 4u + 2 * 256);
      EXPECT_EQ((*written)[2], 2);
    }
  }
}

TEST(Program, WholeRunTranscript) {
  MemoryRun run("PCX\r\r\r\r\rKOPIE.PCX\rEINDE\r");
  run.files.Put("FOTO.PCX", SmallPcx({0, 1, 2, 20, 2, 2, 2, 2}));
  EXPECT_EQ(run.Run({"FOTO.PCX"}), 0);
  const std::string progress = "Bezig met rij: 1\rBezig met rij: 2\r\nKlaar\n";
  const std::string report =
      "\nPicture FOTO.PCX is 4 kolommen en 2 rijen\n"
      "Aantal kleuren in gebruik    = 4\n"
      "Aantal kleuren gedefinieerd  = 17\n";
  EXPECT_EQ(run.Transcript(),
            testing::ExpectedBanner() + progress + report +
                "Bestemming (scherm, einde, sixel, PCX, PNG, MSX*C, MSX*S, STP) ? PCX\n"
                "Wat is de eerste kolom [1] :\n"
                "Wat is de laatste kolom [4] :\n"
                "Wat is de eerste rij [1] :\n"
                "Wat is de laatste rij [2]: \n"
                "Naam uitvoer bestand (ESCAPE om te stoppen) [FOTO.PCX]? KOPIE.PCX\n\n" +
                progress + "Geschreven: KOPIE.PCX\n" + report +
                "Bestemming (scherm, einde, sixel, PCX, PNG, MSX*C, MSX*S, STP) ? EINDE\n");
  const Bytes& copy = *run.files.Get("KOPIE.PCX");
  ASSERT_EQ(copy.size(), 128u + 6u + 769u);
  // A PCX colour that occurs without a colour in the file is the black of the cleared table.
  EXPECT_EQ(copy[copy.size() - 768 + 20 * 3], 0);
  EXPECT_EQ(copy[copy.size() - 768 + 2 * 3 + 2], 30);
}

TEST(Program, ConvertingTwiceGivesTheSameFileAndTheSourceCanBeReplaced) {
  MemoryRun run("PCX\r\r\r\r\rA.PCX\rPCX\r\r\r\r\rB.PCX\rPCX\r\r\r\r\r\rJEINDE\r");
  const Bytes source = SmallPcx({5, 6, 7, 8, 8, 7, 6, 5});
  run.files.Put("FOTO.PCX", source);
  EXPECT_EQ(run.Run({"FOTO.PCX"}), 0);
  EXPECT_EQ(*run.files.Get("A.PCX"), *run.files.Get("B.PCX"));
  // The default name is the source itself: overwritten with its own conversion.
  EXPECT_EQ(*run.files.Get("FOTO.PCX"), *run.files.Get("A.PCX"));
}

TEST(Program, MonochromeAndUnusedPictures) {
  struct Case {
    const char* name;
    std::vector<uint8_t> pixels;
    bool monochrome;
    int used;
  };
  const Case cases[] = {
      {"colours 0 and 1", {0, 1, 1, 0, 0, 0, 1, 1}, true, 2},
      {"colours 1 and 2", {1, 2, 1, 2, 1, 2, 1, 2}, false, 2},
      {"colour 0 only", {0, 0, 0, 0, 0, 0, 0, 0}, false, 1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    MemoryRun run("PCX\r\r\r\r\r\x1b");
    run.files.Put("M.PCX", SmallPcx(test.pixels));
    run.Run({"M.PCX"});
    EXPECT_EQ(run.Transcript().find("Invers [nee]? ") != std::string::npos, test.monochrome);
    EXPECT_NE(run.Transcript().find("in gebruik    = " + std::to_string(test.used) + "\n"), std::string::npos);
  }
}

TEST(Program, SourceThatCannotBeOpenedEndsWithCodeOne) {
  MemoryRun run;
  EXPECT_EQ(run.Run({"WEG.PCX"}), 1);
  EXPECT_EQ(run.Transcript(), testing::ExpectedBanner() + "Kan bestand niet openen: WEG.PCX for input\n");
}

// Serves the source as given for the analysis and broken for the conversion.
class ChangingSource final : public FileSystem {
 public:
  MemoryFileSystem files;
  Bytes later;
  int opens = 0;
  std::unique_ptr<ReadableFile> OpenForReading(const std::string& name) override {
    if (name == "FOTO.PCX" && ++opens == 2) files.Put(name, later);
    return files.OpenForReading(name);
  }
  FileKind Examine(const std::string& name) override { return files.Examine(name); }
  bool SameFile(const std::string& first, const std::string& second) override {
    return files.SameFile(first, second);
  }
  std::unique_ptr<WritableFile> Create(const std::string& name) override { return files.Create(name); }
  std::optional<std::string> Locate(const std::string& name) override { return files.Locate(name); }
};

TEST(Program, AFatalErrorDuringAConversionLeavesAnExistingFileAsItWas) {
  ChangingSource source;
  source.files.Put("FOTO.PCX", SmallPcx({0, 1, 2, 3, 0, 1, 2, 3}));
  source.later = SmallPcx({0, 1, 2, 3, 0, 1, 2, 3});
  source.later[1] = 9;  // version 9
  source.files.Put("OUD.PCX", {1, 2, 3});
  ScriptedConsole console("PCX\r\r\r\r\rOUD.PCX\rJ");
  Context context(console, source);
  int exit_code = -1;
  try {
    RunProgram(context, {"FOTO.PCX"});
  } catch (const ProgramEnd& end) {
    exit_code = end.exit_code;
  }
  context.output.Discard();
  EXPECT_EQ(exit_code, 1);
  EXPECT_NE(console.Transcript().find("Deze PCX versie wordt niet ondersteund\n\nGestopt\n"), std::string::npos);
  EXPECT_EQ(*source.files.Get("OUD.PCX"), (Bytes{1, 2, 3}));
}

TEST(Program, AFullDiskLeavesThePictureItsPaletteFileAndLoaderAsTheyWere) {
  // Screen 5 with its palette file and loader, all three over old files; the disk has room
  // for the small side files but not for the picture.
  MemoryRun run("MSX5S\r\r\r\r\r\rJ\rJ\rJ");
  run.files.Put("FOTO.PCX", SmallPcx({0, 1, 2, 3, 0, 1, 2, 3}));
  const Bytes old = {1, 2, 3};
  for (const char* name : {"FOTO.SC5", "FOTO.pl5", "FOTO.LS5"}) run.files.Put(name, old);
  run.files.LimitSpace(1000);
  EXPECT_EQ(run.Run({"FOTO.PCX"}), 1);
  EXPECT_NE(run.Transcript().find("Bestand FOTO.LS5 bestaat al\nOverschrijven [J/n] ?J\n"), std::string::npos) << run.Transcript();
  for (const char* name : {"FOTO.SC5", "FOTO.pl5", "FOTO.LS5"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(*run.files.Get(name), old);
  }
  EXPECT_EQ(run.Transcript().find("Geschreven"), std::string::npos);
}

TEST(Program, FilesOfAFewBytesOfEveryTypeAreAnalysedAndConvertedToPcx) {
  // A COPY header read from end-of-file bytes promises 6682 x 6682 pixels, ff 7f ff 7f
  // promises 32767 x 32767: the rows past the end must cost next to nothing. (Screen 6 and
  // the stamp from ff 7f ff 7f are left out: their PCX is a gigabyte, the format's rule.)
  const char* const extensions[] = {"PCX", "SXL", "PIC", "SC7", "SC6", "SC5", "CC5", "CC6",
                                    "CC7", "CC8", "STP", "SCC", "PCT"};
  const Bytes contents[] = {{}, {0x1A, 0x1A, 0x1A}, {0xFF, 0x7F, 0xFF, 0x7F}, Bytes(16, 0xFF), Bytes(16, 0)};
  for (const char* extension : extensions) {
    for (const Bytes& content : contents) {
      const std::string name = std::string("F.") + extension;
      if ((name == "F.CC6" || name == "F.STP") && content.size() == 4) continue;
      SCOPED_TRACE(name + " of " + std::to_string(content.size()) + " bytes, first " +
                   std::to_string(content.empty() ? -1 : content[0]));
      const bool bsave = name[2] == 'S' || name == "F.PIC";
      const bool palette_question = name == "F.SC5" || name == "F.SC7" || name == "F.CC5" || name == "F.CC7";
      // The unmarked-file and palette questions, then PCX with the whole picture; the two
      // further Enters answer the inverse question where it comes, and end the program.
      MemoryRun run(std::string(bsave ? "J\r" : "") + (palette_question ? "\x1b" : "") + "PCX\r\r\r\r\r\r\r");
      run.files.Put(name, content);
      const int exit_code = run.Run({name});
      if (exit_code == 0) {
        EXPECT_NE(run.Transcript().find("Geschreven: F.PCX\n"), std::string::npos) << run.Transcript();
      } else {
        EXPECT_NE(run.Transcript().find("Gestopt\n"), std::string::npos) << run.Transcript();
      }
    }
  }
}

}  // namespace
}  // namespace murv
