// The real murv binary with piped answers: transcripts, exit codes and files.
#include <gtest/gtest.h>

#include "pcx_fixtures.h"
#include "test_support.h"

namespace murv {
namespace {

using testing::Bytes;
using testing::RunMurv;

class MurvBinary : public ::testing::Test {
 protected:
  void SetUp() override { directory_ = testing::MakeTemporaryDirectory(); }
  void TearDown() override { testing::RunShell("rm -rf '" + directory_ + "'"); }
  std::string Path(const std::string& name) const { return directory_ + "/" + name; }

  std::string directory_;
};

// 3 x 2, colours 1, 2 and 200: the writer makes exactly these bytes of it again.
Bytes SmallPicture() {
  testing::PcxFixture fixture = testing::EightBitPcx(3, 2, {1, 2, 0xC1, 200, 0xC3, 2});
  Bytes bytes = fixture.Bytes();
  bytes[12] = 3;  // resolution: the writer puts the size there
  bytes[14] = 2;
  return bytes;
}

TEST_F(MurvBinary, ConvertsAPcxWithTheExactDialog) {
  testing::WriteFile(Path("foto.pcx"), SmallPicture());
  testing::BinaryRun run = RunMurv(directory_, {"foto.pcx"}, "pcx\n\n\n\n\nkopie.pcx\neinde\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.stderr_text, "");
  const std::string progress = "Bezig met rij: 1\rBezig met rij: 2\r\nKlaar\n";
  const std::string report =
      "\nPicture foto.PCX is 3 kolommen en 2 rijen\n"
      "Aantal kleuren in gebruik    = 3\n"
      "Aantal kleuren gedefinieerd  = 256\n";
  EXPECT_EQ(testing::Visible(run.stdout_text),
            testing::Visible(testing::ExpectedBanner() + progress + report +
                             "Bestemming (scherm, einde, sixel, PCX, PNG, MSX*C, MSX*S, STP) ? PCX\n"
                             "Wat is de eerste kolom [1] :\n"
                             "Wat is de laatste kolom [3] :\n"
                             "Wat is de eerste rij [1] :\n"
                             "Wat is de laatste rij [2]: \n"
                             "Naam uitvoer bestand (ESCAPE om te stoppen) [foto.PCX]? KOPIE.PCX\n\n" +
                             progress + "Geschreven: KOPIE.PCX\n" + report +
                             "Bestemming (scherm, einde, sixel, PCX, PNG, MSX*C, MSX*S, STP) ? EINDE\n"));
  EXPECT_EQ(testing::ReadFile(Path("KOPIE.PCX")), SmallPicture());
}

TEST_F(MurvBinary, TheDefaultNameReplacesTheSourceWithItsConversionKeepingItsName) {
  testing::PcxFixture fixture = testing::EightBitPcx(4, 2, {9, 10, 11, 9, 9, 10, 11, 9});
  fixture.bytes_per_line = 4;
  testing::WriteFile(Path("foto.pcx"), fixture.Bytes());
  // Region 2..3 x 1..2 of the source, written over the source itself.
  testing::BinaryRun run = RunMurv(directory_, {"foto.pcx"}, "PCX\n2\n3\n\n\n\nJ");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.stdout_text.find("Bestand foto.PCX bestaat al\nOverschrijven [J/n] ?J\n"), std::string::npos);
  EXPECT_FALSE(testing::FileExists(Path("foto.PCX")));
  Bytes written = testing::ReadFile(Path("foto.pcx"));
  ASSERT_EQ(written.size(), 128u + 4u + 769u);
  EXPECT_EQ(written[8], 1);  // Xmax: two columns
  EXPECT_EQ((Bytes(written.begin() + 128, written.begin() + 132)), (Bytes{10, 11, 10, 11}));
  std::string listing;
  testing::RunShell("ls -A '" + directory_ + "'", &listing);
  EXPECT_EQ(listing, "foto.pcx\n");  // no temporary file left behind
}

TEST_F(MurvBinary, BadFilesStopWithTheirMessage) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* message;
  };
  Bytes version6 = SmallPicture();
  version6[1] = 6;
  Bytes wide = SmallPicture();
  wide[8] = 0x00;  // Xmax 1024: width 1025
  wide[9] = 0x04;
  Bytes true_colour = SmallPicture();
  true_colour[65] = 3;  // three planes of 8 bits, each line one byte shorter than the picture
  true_colour[66] = static_cast<uint8_t>(true_colour[66] - 1);
  Bytes not_pcx = {'G', 'I', 'F', '8', '9', 'a'};
  not_pcx.resize(128);
  const Case cases[] = {
      {"version 6", version6, "Deze PCX versie wordt niet ondersteund"},
      {"width 1025", wide, "Plaatje te breed, max = 1024"},
      {"24-bit with short lines", true_colour, "Formaat PCX file onbekend"},
      {"another format", not_pcx, "Deze PCX versie wordt niet ondersteund"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    testing::WriteFile(Path("BAD.PCX"), test.bytes);
    testing::BinaryRun run = RunMurv(directory_, {"BAD.PCX"}, "");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.stdout_text, testing::ExpectedBanner() + test.message + "\n\nGestopt\n");
  }
}

TEST_F(MurvBinary, NamesHelpAndMissingFiles) {
  testing::BinaryRun help = RunMurv(directory_, {"help"}, "");
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.stdout_text.find("MURV help : toont dit help scherm\n\n"), std::string::npos);

  testing::BinaryRun missing = RunMurv(directory_, {"weg.pcx"}, "");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.stdout_text, testing::ExpectedBanner() + "Kan bestand niet openen: weg.pcx for input\n");

  // A name typed at the prompt: backslash separates directories, case does not matter.
  testing::RunShell("mkdir -p '" + Path("Plaatjes") + "'");
  testing::WriteFile(Path("Plaatjes/Foto.Pcx"), SmallPicture());
  testing::BinaryRun typed = RunMurv(directory_, {}, "plaatjes\\foto.pcx\neinde\n");
  EXPECT_EQ(typed.exit_code, 0);
  EXPECT_NE(typed.stdout_text.find("Naam van bestand met plaatje? PLAATJES\\FOTO.PCX\n"), std::string::npos);
  EXPECT_NE(typed.stdout_text.find("Picture FOTO.PCX is 3 kolommen en 2 rijen\n"), std::string::npos);
  // The slash, as typed on this system, separates directories too.
  testing::BinaryRun slash = RunMurv(directory_, {}, "plaatjes/foto.pcx\neinde\n");
  EXPECT_EQ(slash.exit_code, 0);
  EXPECT_NE(slash.stdout_text.find("Naam van bestand met plaatje? PLAATJES/FOTO.PCX\n"), std::string::npos);
  EXPECT_NE(slash.stdout_text.find("Picture FOTO.PCX is 3 kolommen en 2 rijen\n"), std::string::npos);
}

TEST_F(MurvBinary, ExhaustedAnswersNeverLoop) {
  testing::WriteFile(Path("FOTO.PCX"), SmallPicture());
  // Ends at the destination question: ESC, exit code 0.
  testing::BinaryRun at_destination = RunMurv(directory_, {"FOTO.PCX"}, "");
  EXPECT_EQ(at_destination.exit_code, 0);
  // Ends inside the region questions, which ESC cannot leave: exit code 1 and a message.
  testing::BinaryRun in_region = RunMurv(directory_, {"FOTO.PCX"}, "PCX\n\n");
  EXPECT_EQ(in_region.exit_code, 1);
  EXPECT_NE(in_region.stderr_text.find("murv: "), std::string::npos);
  // Windows line ends count once.
  testing::BinaryRun crlf = RunMurv(directory_, {"FOTO.PCX"}, "PCX\r\n\r\n\r\n\r\n\r\nB.PCX\r\nEINDE\r\n");
  EXPECT_EQ(crlf.exit_code, 0);
  EXPECT_TRUE(testing::FileExists(Path("B.PCX")));
}

TEST_F(MurvBinary, AnOutputFileThatCannotBeCreatedIsAskedAgain) {
  testing::WriteFile(Path("FOTO.PCX"), SmallPicture());
  testing::BinaryRun run = RunMurv(directory_, {"FOTO.PCX"}, "PCX\n\n\n\n\nGEEN\\X.PCX\nGOED.PCX\nEINDE\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.stdout_text.find("GEEN\\X.PCX\n\nKan uitvoerbestand niet aanmaken: GEEN\\X.PCX: No such file or directory\n"
                                 "Naam uitvoer bestand (ESCAPE om te stoppen) [FOTO.PCX]? GOED.PCX\n"),
            std::string::npos);
  EXPECT_TRUE(testing::FileExists(Path("GOED.PCX")));
}

}  // namespace
}  // namespace murv
