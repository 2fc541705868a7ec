/*
 * Checks how a source name, with or without a type, fills in a PictureInfo: the kind of source,
 * the MSX mode and the flags that go with it. The tests feed SelectSource a ScriptedConsole whose
 * keys are fixed in advance, then compare the picture and, where questions matter, the transcript.
 * In the table tests each row gets a new console and picture, so nothing set for one name can
 * reach the next. Selection can also end the program, which arrives as a ProgramEnd exception; the
 * helper Select turns that into a number the tests can compare.
 */
#include "driver/source_selection.h"

#include <gtest/gtest.h>

#include "formats/msx/msx_source.h"
#include "platform/program_end.h"
#include "test_support.h"

namespace murv {
namespace {

// Returns -1 when a source was chosen and the program's exit code when selection ended it, so an
// expected 0 means "ended normally", not "chosen". The name is stored only in the first case.
int Select(ScriptedConsole& console, const std::vector<std::string>& arguments, PictureInfo& picture,
           std::string* name = nullptr) {
  try {
    std::string chosen = SelectSource(console, arguments, picture);
    if (name != nullptr) *name = chosen;
  } catch (const ProgramEnd& end) {
    return end.exit_code;
  }
  return -1;
}

TEST(SourceSelection, ExtensionTable) {
  struct Case {
    const char* file;
    SourceKind kind;
    MsxMode mode;
    bool copy_form;
    bool monochrome;
  };
  // Rows of another kind than Msx still state Screen5 and no copy form, so the MSX part is held to
  // those values for them too. STP is the one row here that must also set Monochrome, before any
  // file is read.
  const Case cases[] = {
      {"a.pcx", SourceKind::Pcx, MsxMode::Screen5, false, false},
      {"a.PCC", SourceKind::Pcx, MsxMode::Screen5, false, false},
      {"a.sxl", SourceKind::Sixel, MsxMode::Screen5, false, false},
      {"a.SLS", SourceKind::Sixel, MsxMode::Screen5, false, false},
      {"a.six", SourceKind::Sixel, MsxMode::Screen5, false, false},
      {"a.PCT", SourceKind::DynamicPublisher, MsxMode::Screen5, false, false},
      {"a.sc5", SourceKind::Msx, MsxMode::Screen5, false, false},
      {"a.SC6", SourceKind::Msx, MsxMode::Screen6, false, false},
      {"a.SC7", SourceKind::Msx, MsxMode::Screen7, false, false},
      {"a.SC8", SourceKind::Msx, MsxMode::Screen8, false, false},
      {"a.pic", SourceKind::Msx, MsxMode::Screen8, false, false},
      {"a.SCC", SourceKind::Msx, MsxMode::Screen12, false, false},
      {"a.srs", SourceKind::Msx, MsxMode::Screen12, false, false},
      {"a.s12", SourceKind::Msx, MsxMode::Screen12, false, false},
      {"a.CC5", SourceKind::Msx, MsxMode::Screen5, true, false},
      {"a.CC6", SourceKind::Msx, MsxMode::Screen6, true, false},
      {"a.CC7", SourceKind::Msx, MsxMode::Screen7, true, false},
      {"a.cc8", SourceKind::Msx, MsxMode::Screen8, true, false},
      {"a.stp", SourceKind::Msx, MsxMode::Stp, true, true},
      {"a.png", SourceKind::Png, MsxMode::Screen5, false, false},
      {"a.JPG", SourceKind::Jpeg, MsxMode::Screen5, false, false},
      {"a.jpeg", SourceKind::Jpeg, MsxMode::Screen5, false, false},
      {"a.GIF", SourceKind::Gif, MsxMode::Screen5, false, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.file);
    ScriptedConsole console;
    PictureInfo picture;
    ASSERT_EQ(Select(console, {test.file}, picture), -1);
    // A known extension settles the type without a question, so nothing at all may be printed.
    EXPECT_EQ(console.Transcript(), "");
    EXPECT_EQ(picture.SourceKind, test.kind);
    EXPECT_EQ(MsxPart(picture).MsxMode, test.mode);
    EXPECT_EQ(MsxPart(picture).MsxCopyForm, test.copy_form);
    EXPECT_EQ(picture.Monochrome, test.monochrome);
  }
}

TEST(SourceSelection, PaintingProgramScreensInterlacedPagesAndScreens10And11) {
  struct Case {
    const char* file;
    MsxMode mode;
    bool yjk_palette;
    bool interlaced;
  };
  // The screen 10 and 11 names expect Screen12 with the palette flag set, not a mode of their own.
  // SC1 is an interlaced page of Screen12 here, not a screen 1.
  const Case cases[] = {
      {"a.sr5", MsxMode::Screen5, false, false},  {"a.SR6", MsxMode::Screen6, false, false},
      {"a.SR7", MsxMode::Screen7, false, false},  {"a.SR8", MsxMode::Screen8, false, false},
      {"a.SRC", MsxMode::Screen12, false, false}, {"a.sra", MsxMode::Screen12, true, false},
      {"a.S10", MsxMode::Screen12, true, false},  {"a.S11", MsxMode::Screen12, true, false},
      {"a.SCA", MsxMode::Screen12, true, false},  {"a.s50", MsxMode::Screen5, false, true},
      {"a.S61", MsxMode::Screen6, false, true},   {"a.S70", MsxMode::Screen7, false, true},
      {"a.S81", MsxMode::Screen8, false, true},   {"a.SA0", MsxMode::Screen12, true, true},
      {"a.SC1", MsxMode::Screen12, false, true},  {"a.r51", MsxMode::Screen5, false, true},
      {"a.R60", MsxMode::Screen6, false, true},   {"a.R71", MsxMode::Screen7, false, true},
      {"a.R80", MsxMode::Screen8, false, true},   {"a.RA1", MsxMode::Screen12, true, true},
      {"a.RC0", MsxMode::Screen12, false, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.file);
    ScriptedConsole console;
    PictureInfo picture;
    ASSERT_EQ(Select(console, {test.file}, picture), -1);
    EXPECT_EQ(picture.SourceKind, SourceKind::Msx);
    EXPECT_EQ(MsxPart(picture).MsxMode, test.mode);
    EXPECT_FALSE(MsxPart(picture).MsxCopyForm);
    EXPECT_EQ(MsxPart(picture).MsxYjkPalette, test.yjk_palette);
    EXPECT_EQ(MsxPart(picture).MsxInterlaced, test.interlaced);
  }
  // A type given for a page of a pair reads that file alone; the new keywords for screens
  // 10 and 11 are taken at the type question.
  ScriptedConsole console("msx11s\r");
  PictureInfo given;
  // MSX7S is the screen .S70 already stands for, so the page stays interlaced. MSX8S below
  // contradicts the extension, and then the flag must be off.
  SelectSource(console, {"a.S70"}, given, "msx7s");
  EXPECT_TRUE(MsxPart(given).MsxInterlaced);
  PictureInfo other;
  SelectSource(console, {"a.S70"}, other, "MSX8S");
  EXPECT_FALSE(MsxPart(other).MsxInterlaced);
  PictureInfo asked;
  // The console holds one answer. A question asked in the two calls above would have used it up,
  // and this one would find no key left.
  ASSERT_EQ(Select(console, {"a.DAT"}, asked), -1);
  EXPECT_TRUE(MsxPart(asked).MsxYjkPalette);
}

TEST(SourceSelection, NamesKeepTheirCaseAndExtensionsAreUpperCased) {
  ScriptedConsole console;
  PictureInfo picture;
  std::string name;
  ASSERT_EQ(Select(console, {"dir/Vakantie-foto.pcx", "MSX5S"}, picture, &name), -1);
  EXPECT_EQ(name, "dir/Vakantie-foto.pcx");
  // The directory is dropped and "Vakantie-foto" is cut after its eighth character, while the
  // returned name above keeps both.
  EXPECT_EQ(picture.BaseName, "Vakantie");  // eight characters at most
  EXPECT_EQ(picture.Extension, ".PCX");
  EXPECT_EQ(picture.SourceKind, SourceKind::Pcx);  // the second argument has no effect
}

TEST(SourceSelection, UnknownOrMissingExtensionAsksTheTypeUntilAKeyword) {
  ScriptedConsole console("xcf\rmsx7c\r");
  PictureInfo picture;
  ASSERT_EQ(Select(console, {"FOTO.DAT"}, picture), -1);
  // XCF is no keyword, so the same question comes again. Keys typed in lower case are echoed in
  // upper case. The answer sets the mode, but the extension below stays that of the file.
  EXPECT_EQ(console.Transcript(), "Type plaatje? XCF\nType plaatje? MSX7C\n");
  EXPECT_EQ(MsxPart(picture).MsxMode, MsxMode::Screen7);
  EXPECT_TRUE(MsxPart(picture).MsxCopyForm);
  EXPECT_EQ(picture.Extension, ".DAT");

  ScriptedConsole no_extension("pcx\r");
  PictureInfo plain;
  ASSERT_EQ(Select(no_extension, {"FOTO"}, plain), -1);
  // A name without an extension gives a lone full stop, not an empty string.
  EXPECT_EQ(plain.Extension, ".");
}

TEST(SourceSelection, HelpInTwoFormsOnlyAndEndingAnswers) {
  for (const char* help : {"help", "HELP"}) {
    ScriptedConsole console;
    PictureInfo picture;
    EXPECT_EQ(Select(console, {help}, picture), 0);
    // The whole transcript is compared, so each blank line and space of the help text counts.
    EXPECT_EQ(console.Transcript(),
              "\nV2.1\n\nCommando regel syntax:\n\n  MURV [plaatje [type]]\n\nwaarbij\n\n"
              "    plaatje is file voor conversie of display\n\n"
              "    type is: sixel, MSX*C, MSX*S, STP, PCX, PCT\n\n"
              "      en MSX-screen mode * is: 5,6,7,8,12\n\nMURV help : toont dit help scherm\n\n");
  }
  ScriptedConsole console("\x1b");
  PictureInfo picture;
  EXPECT_EQ(Select(console, {"Help"}, picture), 0);  // a file name: its type is asked, ESC ends
  EXPECT_EQ(console.Transcript(), "Type plaatje? \n");

  ScriptedConsole asked("\r");
  // Without arguments the name itself is asked, and an empty answer ends the program with code 0,
  // just as ESC does above.
  EXPECT_EQ(Select(asked, {}, picture), 0);
  EXPECT_EQ(asked.Transcript(), "Naam van bestand met plaatje? \n");
}

}  // namespace
}  // namespace murv
