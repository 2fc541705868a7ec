#include "streams/output_stream.h"

#include <gtest/gtest.h>

#include "platform/program_end.h"
#include "test_support.h"

namespace murv {
namespace {

OutputSettings Destination(DestinationKind kind, MsxMode mode = MsxMode::Screen5, bool copy = false) {
  OutputSettings settings;
  settings.DestinationKind = kind;
  settings.MsxMode = mode;
  settings.MsxCopyForm = copy;
  return settings;
}

TEST(OutputStream, DefaultExtensions) {
  struct Case {
    OutputSettings settings;
    const char* extension;
  };
  const Case cases[] = {
      {Destination(DestinationKind::Pcx), "PCX"},
      {Destination(DestinationKind::Sixel), "SXL"},
      {Destination(DestinationKind::Msx, MsxMode::Screen5), "SC5"},
      {Destination(DestinationKind::Msx, MsxMode::Screen8), "PIC"},
      {Destination(DestinationKind::Msx, MsxMode::Screen12), "SCC"},
      {Destination(DestinationKind::Msx, MsxMode::Screen7, true), "CC7"},
      {Destination(DestinationKind::Msx, MsxMode::Screen8, true), "CC8"},
      {Destination(DestinationKind::Msx, MsxMode::Stp, true), "STP"},
      // Screens 2 and 4 once wrote "FOTO." for want of an extension.
      {Destination(DestinationKind::Msx, MsxMode::Screen2), "SC2"},
      {Destination(DestinationKind::Msx, MsxMode::Screen4), "SC4"},
  };
  for (const Case& test : cases) EXPECT_EQ(DefaultExtension(test.settings), test.extension);
}

struct DialogRun {
  MemoryFileSystem files;
  ScriptedConsole console;
  OutputStream output{files, console};
  PictureInfo picture;
  OutputSettings settings = Destination(DestinationKind::Pcx);

  explicit DialogRun(std::string keys) : console(std::move(keys)) { picture.BaseName = "FOTO"; }
  int Open() {
    try {
      output.Open(settings, picture);
    } catch (const ProgramEnd& end) {
      return end.exit_code;
    }
    return -1;
  }
};

TEST(OutputStream, EmptyAnswerTakesTheDefaultName) {
  DialogRun run("\r");
  run.settings = Destination(DestinationKind::Msx, MsxMode::Screen8);
  ASSERT_EQ(run.Open(), -1);
  EXPECT_EQ(run.console.Transcript(), "Naam uitvoer bestand (ESCAPE om te stoppen) [FOTO.PIC]? \n\n");
  run.output.WriteText("abc");
  run.output.Close();
  ASSERT_TRUE(run.files.Has("FOTO.PIC"));
  EXPECT_EQ(*run.files.Get("FOTO.PIC"), (testing::Bytes{'a', 'b', 'c'}));
  EXPECT_EQ(run.settings.OutputBaseName, "FOTO");
  EXPECT_EQ(run.settings.OutputExtension, ".PIC");
}

TEST(OutputStream, ExistingFileAndNoAsksAgainWithTheSameDefault) {
  DialogRun run("\rnnieuw.dat\r");
  run.files.Put("foto.pcx", {1});
  ASSERT_EQ(run.Open(), -1);
  EXPECT_EQ(run.console.Transcript(),
            "Naam uitvoer bestand (ESCAPE om te stoppen) [FOTO.PCX]? \n\n"
            "Bestand FOTO.PCX bestaat al\n"
            "Overschrijven [J/n] ?N\n"
            "Naam uitvoer bestand (ESCAPE om te stoppen) [FOTO.PCX]? NIEUW.DAT\n\n");
  EXPECT_EQ(run.settings.OutputExtension, ".DAT");
}

TEST(OutputStream, OverwriteKeepsTheExistingNameAndReplacesOnlyOnClose) {
  DialogRun run("\rxq\r");  // x and q are ignored, Enter counts as J
  run.files.Put("foto.pcx", {1, 2});
  ASSERT_EQ(run.Open(), -1);
  EXPECT_NE(run.console.Transcript().find("Overschrijven [J/n] ?J\n"), std::string::npos);
  run.output.WriteByte(9);
  EXPECT_EQ(*run.files.Get("foto.pcx"), (testing::Bytes{1, 2}));
  run.output.Close();
  EXPECT_EQ(*run.files.Get("foto.pcx"), (testing::Bytes{9}));
}

TEST(OutputStream, NameThatCannotBeCreatedIsAskedAgain) {
  DialogRun run("GEEN\\X.PCX\rgoed.pcx\r");
  run.files.RefuseCreation("GEEN\\");
  ASSERT_EQ(run.Open(), -1);
  EXPECT_EQ(run.console.Transcript(),
            "Naam uitvoer bestand (ESCAPE om te stoppen) [FOTO.PCX]? GEEN\\X.PCX\n\n"
            "Kan uitvoerbestand niet aanmaken: GEEN\\X.PCX\n"
            "Naam uitvoer bestand (ESCAPE om te stoppen) [FOTO.PCX]? GOED.PCX\n\n");
}

TEST(OutputStream, EscapeEndsTheProgramWithCodeZero) {
  DialogRun run("ab\x1b");
  EXPECT_EQ(run.Open(), 0);
}

TEST(OutputStream, DiscardedFileLeavesTheOldOneAsItWas) {
  DialogRun run("\r\r");
  run.files.Put("FOTO.PCX", {7});
  ASSERT_EQ(run.Open(), -1);
  run.output.WriteByte(1);
  run.output.Discard();
  EXPECT_EQ(*run.files.Get("FOTO.PCX"), (testing::Bytes{7}));
}

TEST(OutputStream, BuffersLargeFilesCompletely) {
  DialogRun run("\r");
  ASSERT_EQ(run.Open(), -1);
  for (int index = 0; index < 40000; ++index) run.output.WriteByte(static_cast<uint8_t>(index));
  run.output.Close();
  const testing::Bytes& bytes = *run.files.Get("FOTO.PCX");
  ASSERT_EQ(bytes.size(), 40000u);
  EXPECT_EQ(bytes[39999], static_cast<uint8_t>(39999));
}

TEST(OutputStream, RewritesAHeaderInTheBufferOrInTheFile) {
  for (int size : {100, 40000}) {
    SCOPED_TRACE(size);
    DialogRun run("\r");
    ASSERT_EQ(run.Open(), -1);
    for (int index = 0; index < size; ++index) run.output.WriteByte(static_cast<uint8_t>(index));
    const uint8_t header[] = {0xAB, 0xCD};
    run.output.Rewrite(10, header, 2);
    run.output.Close();
    const testing::Bytes& bytes = *run.files.Get("FOTO.PCX");
    ASSERT_EQ(bytes.size(), static_cast<size_t>(size));
    EXPECT_EQ(bytes[9], 9);
    EXPECT_EQ(bytes[10], 0xAB);
    EXPECT_EQ(bytes[11], 0xCD);
    EXPECT_EQ(bytes[12], 12);
  }
  // On the real file system too, once the header has left the buffer.
  const std::string directory = testing::MakeTemporaryDirectory();
  PosixFileSystem files;
  ScriptedConsole console;
  OutputStream output(files, console);
  ASSERT_TRUE(output.OpenNamed(directory + "/BIG.PCX"));
  for (int index = 0; index < 40000; ++index) output.WriteByte(static_cast<uint8_t>(index));
  const uint8_t header[] = {0xAB};
  output.Rewrite(3, header, 1);
  output.Close();
  const testing::Bytes bytes = testing::ReadFile(directory + "/BIG.PCX");
  ASSERT_EQ(bytes.size(), 40000u);
  EXPECT_EQ(bytes[3], 0xAB);
  EXPECT_EQ(bytes[4], 4);
}

// A run of many new files does not look each name up: one that another program took while
// the picture was written is refused as any existing file, and keeps its bytes.
TEST(OutputStream, ANameTakenWhileThePictureWasWrittenIsNotReplaced) {
  const std::string directory = testing::MakeTemporaryDirectory() + "/";
  PosixFileSystem files;
  files.SetNameMatching(NameMatching::Exact);
  files.ExpectNewFiles(directory, 100);
  ScriptedConsole console;
  OutputStream output(files, console);
  OutputSettings settings = Destination(DestinationKind::Pcx);
  PictureInfo picture;
  picture.BaseName = "foto";
  output.OpenAnswered(settings, picture, directory + "foto.pcx", ExistingFilePolicy::Refuse, "");
  output.WriteByte(1);
  testing::WriteFile(directory + "foto.pcx", {7});
  int exit_code = -1;
  try {
    output.Close();
  } catch (const ProgramEnd& end) {
    exit_code = end.exit_code;
  }
  EXPECT_EQ(exit_code, 1);
  EXPECT_NE(console.Transcript().find("Bestand " + directory + "foto.pcx bestaat al"),
            std::string::npos);
  EXPECT_EQ(testing::ReadFile(directory + "foto.pcx"), (testing::Bytes{7}));
  testing::RunShell("rm -rf '" + directory + "'");
}

}  // namespace
}  // namespace murv
