// The command line in batch mode, on the real binary with standard input closed: exit
// codes, messages and the files written, and for every destination the same bytes as the
// dialog writes for the same answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "formats/msx/msx_fixtures.h"
#include "pcx_fixtures.h"
#include "test_support.h"

namespace murv {
namespace {

using testing::Bytes;

// 4 x 3, five colours: not monochrome, few enough for a palette file.
Bytes ColourPicture() {
  // Twelve palette indexes, row by row. The reports checked below ("4 kolommen en 3 rijen") depend
  // on this size.
  return testing::EightBitPcx(4, 3, {1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1, 2}).Bytes();
}

// 4 x 2 in colours 0 and 1: monochrome.
Bytes MonochromePicture() { return testing::EightBitPcx(4, 2, {0, 1, 1, 0, 1, 0, 0, 1}).Bytes(); }

// Two lines of screen 5 and a palette file that makes register 2 red.
Bytes Screen5Picture() {
  // Screen 5 keeps two pixels in a byte, so a line of 256 pixels takes 128 bytes and 256 bytes
  // make two lines. The end address 0x00FF is inclusive and must match this size.
  Bytes data(256);
  // Both byte values hold one pixel of colour 1 and one of colour 2. Colour 2 is the one the
  // palette file changes, so a run that uses the palette file differs from one that doesn't.
  for (size_t index = 0; index < data.size(); ++index) data[index] = static_cast<uint8_t>(index % 3 == 0 ? 0x12 : 0x21);
  return testing::BsaveFile(0x0000, 0x00FF, data);
}
// The size is 7 header bytes plus 16 registers of 2 bytes, which makes 39. The addresses agree
// with it: 769F - 7680 + 1 is 32 bytes of palette.
Bytes Screen5PaletteFile() {
  // FE, start 7680, end 769F, execution 0, then 16 registers of two bytes.
  Bytes bytes(39, 0);
  // Addresses are stored low byte first, so 0x80, 0x76 is 7680.
  const uint8_t header[] = {0xFE, 0x80, 0x76, 0x9F, 0x76, 0x00, 0x00};
  std::copy(std::begin(header), std::end(header), bytes.begin());
  // Index 11 is the first byte of register 2, with red in the high four bits and blue in the low
  // four. The byte after it holds green and stays 0.
  bytes[7 + 2 * 2] = 0x70;  // register 2: red 7, blue 0
  return bytes;
}

// Every file in the directory, by name.
std::map<std::string, Bytes> Files(const std::string& directory) {
  // Directories are skipped, so files below "sub" are not part of a comparison. Names that begin
  // with a dot are included, so a temporary file left behind shows up as a difference.
  std::map<std::string, Bytes> files;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.is_directory()) continue;
    files[entry.path().filename().string()] = testing::ReadFile(entry.path().string());
  }
  return files;
}

// Gives each test a directory of its own with two PCX sources, a screen 5 picture and its palette
// file. googletest makes a new fixture object for every test, so files written by one test are not
// there for the next. Loops inside a test share the directory and must clear it themselves.
class Batch : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = testing::MakeTemporaryDirectory();
    Put("FOTO.PCX", ColourPicture());
    Put("ZW.PCX", MonochromePicture());
    Put("SCHERM5.SC5", Screen5Picture());
    // The base name is that of the picture, which lets a run find it as the default palette file
    // when none is named.
    Put("SCHERM5.PL5", Screen5PaletteFile());
  }
  void TearDown() override { testing::RunShell("rm -rf '" + directory_ + "'"); }
  std::string Path(const std::string& name) const { return directory_ + "/" + name; }
  void Put(const std::string& name, const Bytes& bytes) const { testing::WriteFile(Path(name), bytes); }
  bool Has(const std::string& name) const { return testing::FileExists(Path(name)); }
  // Runs the binary inside the fixture's directory, so relative names in the arguments and in the
  // messages refer to the files put there.
  testing::BinaryRun Murv(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment = {}) const {
    return testing::RunMurvWithoutInput(directory_, arguments, environment);
  }

  // Set in SetUp and removed in TearDown; Path, Put, Has and Murv all depend on it.
  std::string directory_;
};

TEST_F(Batch, EachDestinationWritesItsFilesAndNamesThem) {
  struct Case {
    const char* destination;
    std::vector<const char*> files;
  };
  // The first file of each row must be the picture itself, because its name is looked for in the
  // "Geschreven" line. The others are only checked for existence.
  const Case cases[] = {
      {"PCX", {"FOTO.PCX"}},
      {"sixel", {"FOTO.SXL"}},
      {"MSX5S", {"FOTO.SC5", "FOTO.PL5", "FOTO.LS5"}},
      {"MSX6S", {"FOTO.SC6", "FOTO.LS6"}},
      {"MSX7S", {"FOTO.SC7", "FOTO.PL7", "FOTO.LS7"}},
      {"MSX8S", {"FOTO.PIC", "FOTO.LS8"}},
      {"MSX12S", {"FOTO.SCC", "FOTO.LSC"}},
      {"MSX5C", {"FOTO.CC5", "FOTO.PL5", "FOTO.LC5"}},
      {"MSX6C", {"FOTO.CC6", "FOTO.LC6"}},
      {"MSX7C", {"FOTO.CC7", "FOTO.PL7", "FOTO.LC7"}},
      {"MSX8C", {"FOTO.CC8", "FOTO.LC8"}},
      {"STP", {"FOTO.STP", "FOTO.LC"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.destination);
    testing::RunShell("cd '" + directory_ + "' && rm -f FOTO.?? FOTO.??? FOTO.pl?");
    Put("FOTO.PCX", ColourPicture());
    // The source itself is the PCX destination's default name.
    std::vector<std::string> arguments = {"--to", test.destination, "FOTO.PCX"};
    // Without -y the run would refuse to replace FOTO.PCX and end with code 1.
    if (std::string(test.destination) == "PCX") arguments.insert(arguments.begin(), "-y");
    const testing::BinaryRun run = Murv(arguments);
    EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
    EXPECT_EQ(run.stderr_text, "");
    for (const char* name : test.files) EXPECT_TRUE(Has(name)) << name;
    // The report and the main file's line; no row counters away from a terminal.
    EXPECT_NE(run.stdout_text.find("Picture FOTO.PCX is 4 kolommen en 3 rijen\n"), std::string::npos);
    EXPECT_NE(run.stdout_text.find(std::string("Geschreven: ") + test.files[0] + "\n"), std::string::npos)
        << run.stdout_text;
    for (const char* counter : {"Bezig met rij", "Rij ", "Working on"}) {
      EXPECT_EQ(run.stdout_text.find(counter), std::string::npos) << run.stdout_text;
    }
  }
}

TEST_F(Batch, FilesAreThoseTheDialogWritesForTheSameAnswers) {
  struct Case {
    const char* name;
    const char* source;
    // Each answer ends with a newline, except ESC (\x1b), which declines a palette file and needs
    // none. The string has to answer every question up to the closing EINDE, so a question added
    // to the dialog shifts all answers after it.
    std::string dialog_keys;  // after the source is named
    std::vector<std::string> options;
  };
  // The order is first column, last column, first row, last row, the same as the four fields of
  // --region. An empty answer and an empty field both mean the default.
  const std::string region = "\n\n\n\n";  // the four defaults
  const std::string end = "EINDE\n";
  // The keys and the options of a row must say the same thing. In the row with a region, 2, 3, 1,
  // 2 is -r 2,3,1,2, the next 2 and 3 are -m 2,3, and LA75 is the device, which the option also
  // takes in lower case. A monochrome source can be inverted, so the row "inverse" has a J where
  // -i is given. ESC at a palette question matches "-" as the palette file.
  const Case cases[] = {
      {"PCX", "FOTO.PCX", "PCX\n" + region + "UIT.PCX\n" + end, {"-d", "PCX", "-o", "UIT.PCX"}},
      {"sixel", "FOTO.PCX", "SIXEL\n" + region + "\n\n\n\n" + end, {"-d", "SIXEL"}},
      {"sixel, region, magnification, device", "ZW.PCX", "SIXEL\n2\n3\n1\n2\n2\n3\nLA75\n\n\n" + end,
       {"-d", "SIXEL", "-r", "2,3,1,2", "-m", "2,3", "--device", "la75"}},
      {"sixel, empty region fields", "FOTO.PCX", "SIXEL\n\n3\n2\n\n2\n\n\n\n" + end,
       {"--to=SIXEL", "--region=,3,2,", "--magnify=2"}},
      {"screen", "FOTO.PCX", "SCHERM\n" + region + end, {"-d", "SCHERM"}},
      {"inverse", "ZW.PCX", "PCX\n" + region + "J\nZWI.PCX\n" + end, {"-d", "PCX", "-i", "-o", "ZWI.PCX"}},
      // A batch run names the palette file after the picture file, its extension in the
      // picture's case; the dialog after the source, in lower case.
      {"MSX5S", "FOTO.PCX", "MSX5S\n" + region + "\nFOTO.PL5\n" + end, {"-d", "MSX5S"}},
      {"MSX5S without palette file", "FOTO.PCX", "MSX5S\n" + region + "\n\x1b" + end,
       {"-d", "MSX5S", "--palette-out", "-"}},
      {"MSX7S, palette file named", "FOTO.PCX", "MSX7S\n" + region + "\nKLEUR.PL7\n" + end,
       {"-d", "MSX7S", "--palette-out", "KLEUR.PL7"}},
      {"MSX6S", "FOTO.PCX", "MSX6S\n" + region + "\n" + end, {"-d", "MSX6S"}},
      {"MSX8S", "FOTO.PCX", "MSX8S\n" + region + "\n" + end, {"-d", "MSX8S"}},
      {"MSX12S", "FOTO.PCX", "MSX12S\n" + region + "\n" + end, {"-d", "MSX12S"}},
      {"MSX5C", "FOTO.PCX", "MSX5C\n" + region + "\nFOTO.PL5\n" + end, {"-d", "MSX5C"}},
      {"MSX6C", "FOTO.PCX", "MSX6C\n" + region + "\n" + end, {"-d", "MSX6C"}},
      {"MSX7C", "FOTO.PCX", "MSX7C\n" + region + "\nFOTO.PL7\n" + end, {"-d", "MSX7C"}},
      {"MSX8C", "FOTO.PCX", "MSX8C\n" + region + "\n" + end, {"-d", "MSX8C"}},
      {"STP", "FOTO.PCX", "STP\n" + region + "\n\n" + end, {"-d", "STP"}},
      {"STP, level", "FOTO.PCX", "STP\n" + region + "\n200\n" + end, {"-d", "STP", "--level", "200"}},
      {"screen 5 source with its palette file", "SCHERM5.SC5", "\nPCX\n" + region + "\n" + end,
       {"-d", "PCX"}},
      {"screen 5 source, palette file named", "SCHERM5.SC5", "scherm5.pl5\nPCX\n" + region + "\n" + end,
       {"-d", "PCX", "-p", "SCHERM5.PL5"}},
      {"screen 5 source without palette file", "SCHERM5.SC5", "\x1bPCX\n" + region + "\n" + end,
       {"-d", "PCX", "-p", "-"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string dialog_directory = testing::MakeTemporaryDirectory();
    const std::string batch_directory = testing::MakeTemporaryDirectory();
    // Both runs start from the same copy of the fixture's files. In a shared directory the second
    // run would meet the output of the first and its names would already exist.
    for (const std::string& directory : {dialog_directory, batch_directory}) {
      testing::RunShell("cp '" + directory_ + "'/* '" + directory + "'/");
    }
    // Both runs get the same setting, so a file written because of it must appear in both
    // directories with the same bytes.
    const std::vector<std::string> screenshot = {"MURV_SCREENSHOT=SHOT.PNG"};
    const testing::BinaryRun dialog = testing::RunMurv(dialog_directory, {test.source}, test.dialog_keys, screenshot);
    ASSERT_EQ(dialog.exit_code, 0) << dialog.stdout_text;
    std::vector<std::string> arguments = test.options;
    arguments.push_back(test.source);
    const testing::BinaryRun batch = testing::RunMurvWithoutInput(batch_directory, arguments, screenshot);
    ASSERT_EQ(batch.exit_code, 0) << batch.stderr_text;
    const std::map<std::string, Bytes> dialog_files = Files(dialog_directory);
    // Two runs that wrote nothing would compare equal below. The count must grow, so each case has
    // to create at least one new name; replacing an existing file would not be enough.
    EXPECT_GT(dialog_files.size(), Files(directory_).size());  // something was written
    // Names and contents are compared together, so an extra file, a missing one or a different
    // case in a name fails as well as a different byte.
    EXPECT_EQ(Files(batch_directory), dialog_files);
    testing::RunShell("rm -rf '" + dialog_directory + "' '" + batch_directory + "'");
  }
}

TEST_F(Batch, ExitCodesMessagesAndWhatIsLeft) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    // 0 means that everything was done. 1 means that a source failed, though the other sources of
    // the run are still converted. 2 means that the request itself was refused, and then no file
    // may have changed.
    int exit_code;
    // An empty string is stricter than a part: standard error must then be empty altogether.
    const char* on_stderr;              // a part of standard error
    std::vector<const char*> written;   // files that must be there afterwards
    std::vector<const char*> absent;    // and files that must not
    // The default lets a row leave this list out.
    std::vector<const char*> kept = {};  // files that must be as they were
  };
  const Case cases[] = {
      {"several sources, one missing", {"-d", "SIXEL", "FOTO.PCX", "WEG.PCX", "ZW.PCX"}, 1,
       "WEG.PCX: Kan bestand niet openen: WEG.PCX for input\n", {"FOTO.SXL", "ZW.SXL"}, {"WEG.SXL"}, {"FOTO.PCX"}},
      {"several sources, one broken", {"-d", "SIXEL", "KAPOT.PCX", "ZW.PCX"}, 1,
       "KAPOT.PCX: Deze PCX versie wordt niet ondersteund\nKAPOT.PCX: Gestopt\n", {"ZW.SXL"}, {"KAPOT.SXL"}},
      {"an existing file", {"-d", "PCX", "FOTO.PCX"}, 1, "FOTO.PCX: Bestand FOTO.PCX bestaat al\n", {}, {}, {"FOTO.PCX"}},
      {"an existing file replaced", {"-y", "-d", "SIXEL", "-o", "OUD.SXL", "FOTO.PCX"}, 0, "", {"OUD.SXL"}, {}},
      {"one name twice in a run", {"-yd", "PCX", "FOTO.PCX", "sub/FOTO.PCX"}, 1,
       "sub/FOTO.PCX: Bestand FOTO.PCX is in deze opdracht al geschreven\n", {}, {}},
      {"another source written over", {"-y", "-d", "PCX", "ZW.SXL", "ZW.PCX"}, 1,
       "ZW.SXL: Bestand ZW.PCX is een ander plaatje van deze opdracht\n", {}, {}, {"ZW.SXL"}},
      {"palette file missing", {"-d", "PCX", "-p", "WEG.PL5", "SCHERM5.SC5"}, 2,
       "Kan palette file niet openen: WEG.PL5 (--palette: default, best, - of een palette file)\n", {},
       {"SCHERM5.PCX"}},
      {"without MSX header", {"-d", "PCX", "--type", "msx5s", "GEENMSX.DAT"}, 1,
       "GEENMSX.DAT: Geen MSX bestand\n", {}, {"GEENMSX.PCX"}},
      {"without MSX header, as MSX", {"-y", "-d", "PCX", "-t", "MSX5S", "GEENMSX.DAT"}, 0, "", {"GEENMSX.PCX"}, {}},
      {"a source named with a dash", {"-d", "SIXEL", "--", "-F.PCX"}, 0, "", {"-F.SXL"}, {}},
      // The dialog's refusals end the run before anything is written.
      {"region", {"-d", "PCX", "-r", "3,2,,", "FOTO.PCX"}, 2,
       "FOTO.PCX: Onjuiste kolom/rij, probeer het nog eens\n", {}, {}},
      {"region beyond a screen, not to be fitted", {"-d", "MSX5S", "--fit", "none", "-r", "1,300,,", "FOTO.PCX"}, 2, "Onjuiste kolom/rij", {}, {"FOTO.SC5", "FOTO.LS5"}},
      {"region beyond screen 2's 192 lines", {"-d", "MSX2S", "--fit", "none", "-r", ",,1,193", "FOTO.PCX"}, 2, "Onjuiste kolom/rij", {}, {"FOTO.SC2", "FOTO.LS2"}},
      {"magnification too large", {"-d", "SIXEL", "-m", "300", "FOTO.PCX"}, 2,
       "murv: Vergroting is 1,2,3,...\nEn maximum = maximum kolommen * vergroting < 1024\n", {}, {"FOTO.SXL"}},
      {"magnification too wide for the budget", {"-d", "SIXEL", "--max-size", "1000", "-r", "1,600,,", "-m", "2", "FOTO.PCX"}, 2,
       "FOTO.PCX: --magnify: de sixel regels worden 1200 breed; de grens is 1000\n", {}, {"FOTO.SXL"}},
      {"device against colours", {"-d", "SIXEL", "--device", "LN03", "FOTO.PCX"}, 2,
       "FOTO.PCX: Teveel kleuren voor dit apparaat\n", {}, {"FOTO.SXL"}},
      {"digitize level", {"-d", "STP", "--level", "256", "FOTO.PCX"}, 2, "digitize level", {}, {"FOTO.STP"}},
      // Usage errors.
      {"unknown option", {"-d", "PCX", "--kleur", "FOTO.PCX"}, 2, "murv: onbekende optie: --kleur\n", {}, {}},
      {"unknown short option", {"-dPCX", "-z", "FOTO.PCX"}, 2, "murv: onbekende optie: -z\n", {}, {}},
      {"missing value", {"FOTO.PCX", "-d"}, 2, "murv: optie -d heeft een waarde nodig\n", {}, {}},
      {"value for a flag", {"-d", "PCX", "--yes=1", "FOTO.PCX"}, 2, "neemt geen waarde", {}, {}},
      {"unknown destination", {"-d", "JPEG", "FOTO.PCX"}, 2, "murv: onbekende bestemming: JPEG (SCHERM, SIXEL", {}, {}},
      {"unknown type", {"-t", "XCF", "FOTO.PCX"}, 2, "murv: onbekend type plaatje: XCF\n", {}, {}},
      {"unknown device", {"-d", "SIXEL", "--device", "VT340", "FOTO.PCX"}, 2, "onbekend sixel device: VT340", {}, {}},
      {"no source", {"-d", "PCX"}, 2, "murv: geen plaatje gegeven\n", {}, {}},
      {"output with several sources", {"-d", "SIXEL", "-o", "A.SXL", "FOTO.PCX", "ZW.PCX"}, 2,
       "murv: --output kan alleen met een plaatje\n", {}, {"A.SXL", "FOTO.SXL"}},
      {"magnification for PCX", {"-d", "PCX", "-m", "2", "FOTO.PCX"}, 2,
       "murv: optie --magnify geldt niet voor bestemming PCX\n", {}, {}},
      {"level for sixel", {"-d", "SIXEL", "--level", "9", "FOTO.PCX"}, 2, "optie --level geldt niet", {}, {}},
      {"palette file for a PCX source", {"-d", "SIXEL", "-p", "X.PL5", "FOTO.PCX"}, 2,
       "optie --palette geldt alleen voor MSX screen 5, 6, 7, 10 en 11 plaatjes en bestemmingen", {}, {}},
      {"unknown dither method", {"-d", "MSX8S", "--dither=zigzag", "FOTO.PCX"}, 2,
       "murv: --dither: none, fs, atkinson, sierra-lite, bayer4, bayer8, ordered; niet zigzag\n", {}, {}},
      {"unknown TMS palette", {"-d", "MSX2S", "--tms-palette", "vga", "FOTO.PCX"}, 2,
       "murv: --tms-palette: openmsx, tms9918a, toshiba, msx2; niet vga\n", {}, {}},
      {"TMS palette for screen 5", {"-d", "MSX5S", "--tms-palette", "msx2", "FOTO.PCX"}, 2,
       "optie --tms-palette geldt niet voor bestemming MSX5S", {}, {}},
      {"palette lock out of range", {"-d", "MSX5S", "--palette-lock", "16=#000000", "FOTO.PCX"}, 2,
       "--palette-lock: register 0 - 15 en kleur #RRGGBB", {}, {}},
      {"palette lock without a colour", {"-d", "MSX5S", "--palette-lock", "0=black", "FOTO.PCX"}, 2,
       "--palette-lock: register 0 - 15 en kleur #RRGGBB", {}, {}},
      {"batch option without destination", {"-y", "FOTO.PCX"}, 2, "murv: optie --yes alleen met --to\n", {}, {}},
      {"a source of no known type", {"-d", "PCX", "GEENMSX.DAT"}, 1, "GEENMSX.DAT: type van GEENMSX.DAT onbekend", {}, {}},
      {"region with three fields", {"-d", "PCX", "-r", "1,2,3", "FOTO.PCX"}, 2, "vier getallen", {}, {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Removes what earlier rows wrote, so that "written" and "absent" speak of this run alone. The
    // "--" is needed because *.SXL can expand to -F.SXL, which rm would otherwise read as options.
    testing::RunShell("cd '" + directory_ + "' && rm -rf -- sub *.SXL *.SC5 *.LS5 GEENMSX.* && mkdir sub");
    // Three bytes that stand for an older output file, there to be replaced when -y is given.
    Put("OUD.SXL", {1, 2, 3});
    Put("FOTO.PCX", ColourPicture());
    // The same file name in another directory, for the row in which two sources lead to one output
    // name.
    Put("sub/FOTO.PCX", MonochromePicture());
    Put("-F.PCX", MonochromePicture());
    Put("ZW.SXL", testing::Bytes{0x1B, 'P', 'q', '#', '1', '~', '~', 0x1B, '\\'});
    Bytes broken = ColourPicture();
    // The second byte of a PCX header is the version, and 9 is not one the reader accepts. The
    // rest stays valid, so the version alone causes the failure.
    broken[1] = 9;
    Put("KAPOT.PCX", broken);
    // A BSAVE file begins with FE. These bytes do not, so the reader finds no header, and the
    // extension says nothing about the type either.
    Put("GEENMSX.DAT", Bytes(64, 0x11));
    // Taken after the last file is put in place, because the checks below treat it as the state
    // just before the run.
    const std::map<std::string, Bytes> before = Files(directory_);
    const testing::BinaryRun run = Murv(test.arguments);
    EXPECT_EQ(run.exit_code, test.exit_code) << run.stderr_text;
    if (std::string(test.on_stderr).empty()) {
      EXPECT_EQ(run.stderr_text, "");
    } else {
      EXPECT_NE(run.stderr_text.find(test.on_stderr), std::string::npos) << run.stderr_text;
    }
    for (const char* name : test.written) EXPECT_TRUE(Has(name)) << name;
    for (const char* name : test.absent) EXPECT_FALSE(Has(name)) << name;
    // A name listed as kept must be among the files put in place above; at() throws for another
    // name and the test fails.
    for (const char* name : test.kept) EXPECT_EQ(testing::ReadFile(Path(name)), before.at(name)) << name;
    // With code 2, each file must have its old bytes and the number of files must be the same, so
    // nothing was changed, removed or added. This covers the rows with empty lists too.
    if (test.exit_code == 2) {
      for (const auto& [name, bytes] : before) EXPECT_EQ(testing::ReadFile(Path(name)), bytes) << name;
      EXPECT_EQ(Files(directory_).size(), before.size());
    }
    if (test.exit_code != 0) {
      // Nothing a failing source had in hand is left behind.
      std::string listing;
      // Only ls -A shows names that begin with a dot. grep returns 1 when it finds nothing, which
      // is the wanted outcome here, so "|| true" keeps the command from counting as failed.
      testing::RunShell("ls -A '" + directory_ + "' | grep '^\\.murv' || true", &listing);
      EXPECT_EQ(listing, "");
    }
  }
}

TEST_F(Batch, StandardOutputCarriesThePictureAndStandardErrorTheRest) {
  // With "-" as output, the picture takes standard output, so the report has to move to standard
  // error or it would end up inside the sixel data.
  const testing::BinaryRun run = Murv({"-d", "SIXEL", "-o", "-", "FOTO.PCX"});
  EXPECT_EQ(run.exit_code, 0);
  const testing::BinaryRun to_file = Murv({"-d", "SIXEL", "FOTO.PCX"});
  const Bytes written = testing::ReadFile(Path("FOTO.SXL"));
  // The run to a file serves as the reference: standard output must hold exactly its bytes,
  // without a line before or after them.
  EXPECT_EQ(run.stdout_text, std::string(written.begin(), written.end()));
  EXPECT_NE(run.stderr_text.find("Picture FOTO.PCX is 4 kolommen en 3 rijen\n"), std::string::npos);
  // No file was made, so there is no name to announce.
  EXPECT_EQ(run.stderr_text.find("Geschreven"), std::string::npos);

  const testing::BinaryRun quiet = Murv({"-q", "-y", "-d", "PCX", "-o", "Q.PCX", "FOTO.PCX"});
  EXPECT_EQ(quiet.exit_code, 0);
  // Joining the two streams checks with one comparison that both are empty. The file is checked
  // separately, since silence alone would not show that the run did its work.
  EXPECT_EQ(quiet.stdout_text + quiet.stderr_text, "");
  EXPECT_TRUE(Has("Q.PCX"));
}

TEST_F(Batch, HelpVersionAndTheDialogWithATypeGiven) {
  const testing::BinaryRun help = Murv({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  // One text: usage, options, destinations and exit codes, each once.
  for (const char* part : {"Gebruik:", "-d, --to BESTEMMING", "-O, --output-dir MAP", "Bestemmingen: ", "Afsluitcode"}) {
    // The second search starts one position after the first hit, so it finds only a repetition. If
    // the part is missing altogether, first + 1 wraps round to 0, the search fails again, and only
    // the first expectation reports it.
    const size_t first = help.stdout_text.find(part);
    EXPECT_NE(first, std::string::npos) << part;
    EXPECT_EQ(help.stdout_text.find(part, first + 1), std::string::npos) << part;
  }
  // This heading belongs to the text of "murv help" and must not be mixed into that of --help.
  EXPECT_EQ(help.stdout_text.find("Commando regel syntax"), std::string::npos);
  const testing::BinaryRun version = Murv({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  // rfind with position 0 can match only at the very start, so this tests for a prefix.
  EXPECT_EQ(version.stdout_text.rfind("murv 2.1\n", 0), 0u) << version.stdout_text;
  // Names are checked without version numbers, so another version of a library does not fail the
  // test. "libjpeg" has no space after it, so a longer name that begins with it is accepted too.
  for (const char* library : {"libpng ", "libjpeg", "giflib ", "libimagequant ", "lcms2 ", "libdeflate "}) {
    EXPECT_NE(version.stdout_text.find(library), std::string::npos) << library;
  }

  // The dialog as always, but a type given answers "Type plaatje? ".
  Put("FOTO.DAT", ColourPicture());
  // The type can be given as a second argument or with -t, and both must act alike. Without it the
  // extension .DAT would lead to the question.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"FOTO.DAT", "pcx"}, std::vector<std::string>{"-t", "PCX", "FOTO.DAT"}}) {
    // EINDE is the only answer supplied. A question about the type would take it, and the dialog
    // would have nothing left to end on.
    const testing::BinaryRun run = testing::RunMurv(directory_, arguments, "EINDE\n");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.stdout_text.find("Type plaatje?"), std::string::npos);
    // The row counter follows the banner directly, which leaves no room for a question between
    // them. It also shows that the dialog still prints the counters that a batch run leaves out.
    EXPECT_NE(run.stdout_text.find(testing::ExpectedBanner() + "Bezig met rij: 1\r"), std::string::npos);
    EXPECT_NE(run.stdout_text.find("Picture FOTO.DAT is 4 kolommen en 3 rijen\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace murv
