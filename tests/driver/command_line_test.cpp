#include "driver/command_line.h"

#include <gtest/gtest.h>

namespace murv {
namespace {

TEST(CommandLine, OptionFormsAndArguments) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> sources;
    std::string output;
    bool replace;
    bool quiet;
  };
  const Case cases[] = {
      {"long with =", {"--to=PCX", "--output=B.PCX", "A.PCX"}, {"A.PCX"}, "B.PCX", false, false},
      {"long with a separate value", {"--to", "pcx", "--output", "B.PCX", "A.PCX"}, {"A.PCX"}, "B.PCX", false, false},
      {"short joined to its value", {"-dPCX", "-oB.PCX", "A.PCX"}, {"A.PCX"}, "B.PCX", false, false},
      {"short flags grouped, the last taking a value", {"-yqd", "PCX", "A.PCX", "C.PCX"}, {"A.PCX", "C.PCX"}, "", true, true},
      {"options after the sources", {"A.PCX", "-d", "PCX", "-y"}, {"A.PCX"}, "", true, false},
      {"-- ends the options", {"-d", "PCX", "--", "-y.pcx", "--to.pcx"}, {"-y.pcx", "--to.pcx"}, "", false, false},
      {"a lone dash is an argument", {"-d", "PCX", "-t", "PCX", "-o", "-", "-"}, {"-"}, "-", false, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const CommandLine line = ParseCommandLine(test.arguments);
    ASSERT_EQ(line.error, "");
    EXPECT_EQ(line.mode, RunMode::Batch);
    EXPECT_EQ(line.arguments, test.sources);
    EXPECT_EQ(line.answers.output_name, test.output);
    EXPECT_EQ(line.answers.replace_existing, test.replace);
    EXPECT_EQ(line.answers.read_without_msx_header, test.replace);
    EXPECT_EQ(line.quiet, test.quiet);
  }
}

TEST(CommandLine, TheCareOfAPaletteIsTheDestinationsUnlessGiven) {
  EXPECT_FALSE(ParseCommandLine({"-d", "SIXEL", "A.PNG"}).effort.has_value());
  EXPECT_EQ(ParseCommandLine({"-d", "SIXEL", "--effort", "kept", "A.PNG"}).effort, ColourEffort::Kept);
  EXPECT_EQ(ParseCommandLine({"-d", "PCX", "--effort=shown", "A.PNG"}).effort, ColourEffort::Shown);
  EXPECT_NE(ParseCommandLine({"-d", "PCX", "--effort", "best", "A.PNG"}).error, "");
  // Only for files that take any palette: an MSX screen has its own.
  EXPECT_NE(ParseCommandLine({"-d", "MSX8S", "--effort", "kept", "A.PNG"}).error, "");
}

TEST(CommandLine, TheDialogTakesATypeFromTheSecondArgumentOrTheOption) {
  EXPECT_EQ(ParseCommandLine({"FOTO.DAT", "msx5s"}).type, "MSX5S");
  EXPECT_EQ(ParseCommandLine({"FOTO.DAT", "iets"}).type, "");  // no effect, as always
  EXPECT_EQ(ParseCommandLine({"-t", "pct", "FOTO.DAT", "PCX"}).type, "PCT");
  const CommandLine help = ParseCommandLine({"-d", "PCX", "--help"});
  EXPECT_EQ(help.mode, RunMode::OptionHelp);
  EXPECT_EQ(ParseCommandLine({"help"}).mode, RunMode::Dialog);
}

TEST(CommandLine, RegionFieldsLeftEmptyTakeTheDialogsDefaults) {
  const CommandLine line = ParseCommandLine({"-d", "MSX5S", "--fit", "none", "-r", "11,,,", "A.PCX"});
  ASSERT_EQ(line.error, "");
  PictureInfo picture;
  picture.Columns = 640;
  picture.Rows = 480;
  OutputSettings settings;
  EXPECT_EQ(ApplyCommandLine(line, picture, settings), "");
  // The dialog offers the first column + 255 and the first row + 211 for screen 5.
  EXPECT_EQ(settings.FirstColumn, 11);
  EXPECT_EQ(settings.LastColumn, 266);
  EXPECT_EQ(settings.FirstRow, 1);
  EXPECT_EQ(settings.LastRow, 212);
  EXPECT_EQ(settings.DestinationKind, DestinationKind::Msx);
  EXPECT_EQ(settings.MsxMode, MsxMode::Screen5);

  // Without --fit none, a picture larger than the screen goes whole, to be fitted; one the
  // screen holds keeps the dialog's region.
  const CommandLine fitting = ParseCommandLine({"-d", "MSX5S", "-r", "11,,,", "A.PCX"});
  ASSERT_EQ(ApplyCommandLine(fitting, picture, settings), "");
  EXPECT_EQ(settings.LastColumn, 640);
  EXPECT_EQ(settings.LastRow, 480);
  picture.Columns = 200;
  picture.Rows = 100;
  ASSERT_EQ(ApplyCommandLine(fitting, picture, settings), "");
  EXPECT_EQ(settings.LastColumn, 266);
  EXPECT_EQ(settings.LastRow, 212);
}

}  // namespace
}  // namespace murv
