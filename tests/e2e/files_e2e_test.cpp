// The real murv binary and the files around a conversion: nothing is replaced unasked,
// side files land beside the picture and never on the source, FIFOs are never opened,
// names from outside are shown harmless, and signals leave no temporary file behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <thread>

#include "pcx_fixtures.h"
#include "test_support.h"

namespace murv {
namespace {

using testing::Bytes;

class MurvFiles : public ::testing::Test {
 protected:
  void SetUp() override { directory_ = testing::MakeTemporaryDirectory(); }
  void TearDown() override { testing::RunShell("chmod -R u+rwx '" + directory_ + "'; rm -rf '" + directory_ + "'"); }
  std::string Path(const std::string& name) const { return directory_ + "/" + name; }
  // Every name in the directory and its folders, sorted, one a line.
  std::string Listing() const {
    std::string listing;
    testing::RunShell("cd '" + directory_ + "' && find . -mindepth 1 | sort", &listing);
    return listing;
  }

  std::string directory_;
};

// 3 x 2 in three colours: few enough for a screen 5 palette file.
Bytes SmallPicture() { return testing::EightBitPcx(3, 2, {1, 2, 0xC1, 200, 0xC3, 2}).Bytes(); }
const Bytes Old = {'O', 'L', 'D'};

TEST_F(MurvFiles, EveryFileWrittenIsCheckedAndNamed) {
  struct Case {
    const char* name;
    std::map<std::string, Bytes> before;
    std::string setup;  // shell commands run in the directory first
    std::vector<std::string> arguments;
    std::string keys;
    int exit_code;
    std::vector<std::string> shown;                      // parts of stdout, in this order
    std::map<std::string, std::optional<Bytes>> after;  // nothing: the file must not exist
  };
  const Bytes picture = SmallPicture();
  const Case cases[] = {
      {"an existing palette file gets the question, and N keeps it",
       {{"foto.pcx", picture}, {"FOTO.pl5", Old}},
       "",
       {"foto.pcx"},
       "MSX5S\n\n\n\n\n\n\nN\x1b" "EINDE\n",
       0,
       {"Bestand foto.pl5 bestaat al\nOverschrijven [J/n] ?N\n", "Geschreven: foto.SC5\nGeschreven: foto.LS5\n"},
       {{"FOTO.pl5", Old}}},
      {"the source is never taken for a palette file",
       {{"foto.pcx", picture}},
       "",
       {"foto.pcx"},
       "MSX5S\n\n\n\n\n\nfoto.pcx\n\x1b" "EINDE\n",
       0,
       {"[foto.pl5]? FOTO.PCX\n\nNaam palette file", "Geschreven: foto.SC5\n"},
       {{"foto.pcx", picture}}},
      {"a loader that would replace the source is left out",
       {{"foto.ls5", picture}},
       "",
       {"foto.ls5"},
       "PCX\nMSX5S\n\n\n\n\n\n\x1b" "EINDE\n",
       0,
       {"Geschreven: foto.SC5\n\nPicture"},
       {{"foto.ls5", picture}}},
      {"side files go to the picture's directory, typed with a slash",
       {{"foto.pcx", picture}},
       "mkdir uit",
       {"foto.pcx"},
       "MSX5S\n\n\n\n\nuit/foto.sc5\n\nEINDE\n",
       0,
       {"Geschreven: uit/FOTO.SC5\nGeschreven: uit/foto.pl5\nGeschreven: uit/foto.LS5\n"},
       {{"foto.pl5", std::nullopt}, {"foto.LS5", std::nullopt}}},
      {"a FIFO as output is refused at once",
       {{"foto.pcx", picture}},
       "mkfifo PIJP.PCX",
       {"foto.pcx"},
       "PCX\n\n\n\n\nPIJP.PCX\nKOPIE.PCX\nEINDE\n",
       0,
       {"PIJP.PCX\n\nKan uitvoerbestand niet aanmaken: PIJP.PCX: is geen gewoon bestand\n", "Geschreven: KOPIE.PCX\n"},
       {}},
      {"a FIFO as source is not opened",
       {},
       "mkfifo pijp.pcx",
       {"pijp.pcx"},
       "",
       1,
       {"Kan bestand niet openen: pijp.pcx for input\n"},
       {}},
      {"an existing file that cannot be read still gets the question",
       {{"foto.pcx", picture}, {"KOPIE.PCX", Old}},
       "chmod 000 KOPIE.PCX",
       {"foto.pcx"},
       "PCX\n\n\n\n\nKOPIE.PCX\nN\x1b",
       0,
       {"Bestand KOPIE.PCX bestaat al\nOverschrijven [J/n] ?N\n"},
       {{"KOPIE.PCX", Old}}},
      {"control bytes in names are shown as ?",
       {{"\x1b[2J\x9b" "f.pcx", picture}},
       "",
       {"\x1b[2J\x9b" "f.pcx"},
       "PCX\n\n\n\n\n\nJEINDE\n",
       0,
       {"Picture ?[2J?f.PCX is 3", "[?[2J?f.PCX]? \n\nBestand ?[2J?f.PCX bestaat al\n", "Geschreven: ?[2J?f.pcx\n"},
       {}},
      {"an escape sequence in a missing name is shown as ?",
       {},
       "",
       {"\x1b]0;PWN\a.PCX"},
       "",
       1,
       {"Kan bestand niet openen: ?]0;PWN?.PCX for input\n"},
       {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    testing::RunShell("rm -rf '" + directory_ + "' && mkdir '" + directory_ + "'");
    for (const auto& [name, bytes] : test.before) testing::WriteFile(Path(name), bytes);
    if (!test.setup.empty()) {
      ASSERT_EQ(testing::RunShell("cd '" + directory_ + "' && " + test.setup), 0);
    }
    testing::BinaryRun run = testing::RunMurv(directory_, test.arguments, test.keys);
    EXPECT_EQ(run.exit_code, test.exit_code) << run.stdout_text << run.stderr_text;
    size_t from = 0;
    for (const std::string& part : test.shown) {
      const size_t found = run.stdout_text.find(part, from);
      EXPECT_NE(found, std::string::npos) << testing::Visible(part) << "\nin\n" << testing::Visible(run.stdout_text);
      if (found != std::string::npos) from = found + part.size();
    }
    // Nothing from outside reaches the terminal as a control sequence.
    EXPECT_EQ(run.stdout_text.find_first_of("\x1b\x9b\a"), std::string::npos);
    for (const auto& [name, bytes] : test.after) {
      SCOPED_TRACE(name);
      if (bytes) {
        testing::RunShell("chmod u+r '" + Path(name) + "'");
        EXPECT_EQ(testing::ReadFile(Path(name)), *bytes);
      } else {
        EXPECT_FALSE(testing::FileExists(Path(name)));
      }
    }
    EXPECT_EQ(Listing().find(".murv-"), std::string::npos);
  }
}

TEST_F(MurvFiles, LoaderPointsAtTheFilesBesideIt) {
  testing::WriteFile(Path("foto.pcx"), SmallPicture());
  testing::RunShell("mkdir '" + Path("uit") + "'");
  testing::BinaryRun run = testing::RunMurv(directory_, {"foto.pcx"}, "MSX5S\n\n\n\n\nUIT\\FOTO.SC5\n\nEINDE\n");
  ASSERT_EQ(run.exit_code, 0);
  const Bytes loader = testing::ReadFile(Path("uit/foto.LS5"));
  const std::string text(loader.begin(), loader.end());
  EXPECT_NE(text.find("40 BLOAD \"foto.pl5\",s\r\n"), std::string::npos);
  EXPECT_NE(text.find("60 BLOAD \"FOTO.SC5\",S\r\n"), std::string::npos);
  EXPECT_EQ(testing::ReadFile(Path("uit/foto.pl5")).size(), 39u);
}

TEST_F(MurvFiles, ThePicturesOwnPaletteFileIsProposedFromItsDirectory) {
  testing::RunShell("mkdir '" + Path("werk") + "'");
  // Screen 5, two lines of 256 pixels (the file ends early); the palette file gives colour
  // 1 pure red.
  testing::WriteFile(Path("werk/FOTO.SC5"), {0xFE, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x12, 0x12});
  Bytes palette = {0xFE, 0x80, 0x76, 0x9F, 0x76, 0x00, 0x00};
  for (int index = 0; index < 16; ++index) {
    palette.push_back(index == 1 ? 0x70 : 0x00);
    palette.push_back(0x00);
  }
  testing::WriteFile(Path("werk/foto.pl5"), palette);
  testing::BinaryRun run = testing::RunMurv(directory_, {"werk/FOTO.SC5"}, "\nEINDE\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.stdout_text.find("Naam palette file (ESCAPE voor geen) [werk/FOTO.PL5]? \n"), std::string::npos)
      << run.stdout_text;
  EXPECT_EQ(run.stdout_text.find("Kan palette file niet openen"), std::string::npos);
}

// Waits until the process has a file open for writing in `directory` (an output file in
// the making: anonymous where the file system offers it, a hidden ".murv-" name
// elsewhere); false after thirty seconds.
bool TemporaryFileAppears(const std::string& directory, pid_t pid) {
  // A loaded machine (or a sanitizer build) may take seconds to get there.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const std::string descriptors = "/proc/" + std::to_string(pid) + "/fd";
  while (std::chrono::steady_clock::now() < deadline) {
    std::string listing;
    testing::RunShell("ls -A '" + directory + "'; ls -l '" + descriptors + "' 2>/dev/null", &listing);
    if (listing.find(".murv-") != std::string::npos || listing.find(directory + "/#") != std::string::npos)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(MurvFiles, SignalsLeaveTheOldFileAndNoTemporaryFile) {
  struct Case {
    const char* name;
    int signal_number;
    int exit_code;  // 128 + the signal when it ends the program
  };
  const Case cases[] = {
      {"SIGINT", SIGINT, 128 + SIGINT},    {"SIGTERM", SIGTERM, 128 + SIGTERM},
      {"SIGHUP", SIGHUP, 128 + SIGHUP},    {"SIGQUIT", SIGQUIT, 128 + SIGQUIT},
      {"SIGPIPE is ignored", SIGPIPE, 0},
      // Nothing can clean up after SIGKILL: an anonymous file being written leaves nothing.
      {"SIGKILL", SIGKILL, 128 + SIGKILL},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    testing::RunShell("rm -f '" + directory_ + "'/*");
    testing::WriteFile(Path("foto.pcx"), SmallPicture());
    testing::WriteFile(Path("FOTO.SC5"), Old);
    // The palette question keeps the conversion waiting with the picture's temporary file
    // open over the old file.
    testing::MurvProcess process = testing::StartMurv(directory_, {"foto.pcx"});
    testing::SendKeys(process, "MSX5S\n\n\n\n\n\nJ");
    ASSERT_TRUE(TemporaryFileAppears(directory_, process.pid));
    // A file system without anonymous files keeps the named one a SIGKILL leaves.
    const bool named = Listing().find(".murv-") != std::string::npos;
    kill(process.pid, test.signal_number);
    testing::BinaryRun run = testing::FinishMurv(process, "\x1b" "EINDE\n");
    EXPECT_EQ(run.exit_code, test.exit_code);
    if (test.signal_number != SIGKILL || !named) { EXPECT_EQ(Listing().find(".murv-"), std::string::npos) << Listing(); }
    const Bytes written = testing::ReadFile(Path("FOTO.SC5"));
    if (test.exit_code == 0) {
      EXPECT_EQ(written.size(), 7u + 27136u);  // the conversion went on
    } else {
      EXPECT_EQ(written, Old);
    }
  }
}

TEST_F(MurvFiles, NobodyReadingTheDialogEndsWithCodeOneAndNoHalfFile) {
  testing::WriteFile(Path("foto.pcx"), SmallPicture());
  testing::WriteFile(Path("FOTO.SC5"), Old);
  testing::MurvProcess process = testing::StartMurv(directory_, {"foto.pcx"});
  testing::SendKeys(process, "MSX5S\n\n\n\n\n\nJ");
  ASSERT_TRUE(TemporaryFileAppears(directory_, process.pid));
  close(process.output);  // the reader of the dialog goes away
  process.output = -1;
  // The conversion answered in full is finished; the next question finds nobody to ask.
  testing::BinaryRun run = testing::FinishMurv(process, "\nPCX\n\n\n\n\nKOPIE.PCX\nEINDE\n");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(testing::ReadFile(Path("FOTO.SC5")).size(), 7u + 27136u);
  EXPECT_FALSE(testing::FileExists(Path("KOPIE.PCX")));
  EXPECT_EQ(Listing().find(".murv-"), std::string::npos) << Listing();
}

// An output name that is a link: the file at its end is replaced and the link stays; a
// name for standard output or standard error writes there; a link to nothing or to no
// regular file is refused with the reason.
TEST_F(MurvFiles, LinksAreWrittenThrough) {
  struct Case {
    const char* name;
    std::string setup;        // shell commands run in the directory first
    std::string output;       // the -o argument
    int exit_code;
    std::string error;        // part of stderr; "" for none expected
    std::string written;      // the file that must now hold the picture ("-": stdout)
    std::string link;         // a name that must still be a link
    std::string mode;         // the written file's mode afterwards, as stat -c %a shows it
  };
  const Case cases[] = {
      {"a link to a file", "echo OLD > T.PCX && chmod 640 T.PCX && ln -s T.PCX L.PCX", "L.PCX", 0, "", "T.PCX",
       "L.PCX", "640"},
      {"a link to another folder", "mkdir ander && echo OLD > ander/T.PCX && ln -s ander/T.PCX L.PCX", "L.PCX",
       0, "", "ander/T.PCX", "L.PCX", ""},
      {"a link to a link", "echo OLD > T.PCX && ln -s T.PCX M.PCX && ln -s M.PCX L.PCX", "L.PCX", 0, "", "T.PCX",
       "M.PCX", ""},
      {"a dangling link", "ln -s nergens.pcx L.PCX", "L.PCX", 1,
       "Kan uitvoerbestand niet aanmaken: L.PCX: de link wijst naar niets", "", "L.PCX", ""},
      {"a link to a device", "ln -s /dev/null L.PCX", "L.PCX", 1,
       "Kan uitvoerbestand niet aanmaken: L.PCX: is geen gewoon bestand", "", "L.PCX", ""},
      {"/dev/stdout", "", "/dev/stdout", 0, "", "-", "", ""},
      {"/proc/self/fd/1", "", "/proc/self/fd/1", 0, "", "-", "", ""},
      {"a link to /dev/stdout", "ln -s /dev/stdout L.PCX", "L.PCX", 0, "", "-", "L.PCX", ""},
  };
  // What the conversion writes to a new file.
  testing::WriteFile(Path("foto.pcx"), SmallPicture());
  ASSERT_EQ(testing::RunMurv(directory_, {"-d", "PCX", "-o", "nieuw.pcx", "foto.pcx"}, "").exit_code, 0);
  const Bytes picture = testing::ReadFile(Path("nieuw.pcx"));
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    testing::RunShell("rm -rf '" + directory_ + "' && mkdir '" + directory_ + "'");
    testing::WriteFile(Path("foto.pcx"), SmallPicture());
    if (!test.setup.empty()) { ASSERT_EQ(testing::RunShell("cd '" + directory_ + "' && " + test.setup), 0); }
    const std::string before = Listing();
    testing::BinaryRun run = testing::RunMurv(directory_, {"-d", "PCX", "-y", "-o", test.output, "foto.pcx"}, "");
    EXPECT_EQ(run.exit_code, test.exit_code) << run.stderr_text;
    if (!test.error.empty()) { EXPECT_NE(run.stderr_text.find(test.error), std::string::npos) << run.stderr_text; }
    if (test.written == "-") {
      // The picture is all of standard output, and nothing appeared on disk.
      EXPECT_EQ(Bytes(run.stdout_text.begin(), run.stdout_text.end()), picture);
      EXPECT_EQ(Listing(), before);
    } else if (!test.written.empty()) {
      EXPECT_EQ(testing::ReadFile(Path(test.written)), picture);
      EXPECT_EQ(Listing(), before);  // no temporary file left, nothing new
    } else {
      EXPECT_EQ(Listing(), before);
    }
    if (!test.link.empty()) {
      struct stat status {};
      ASSERT_EQ(lstat(Path(test.link).c_str(), &status), 0);
      EXPECT_TRUE(S_ISLNK(status.st_mode));
    }
    if (!test.mode.empty()) {
      std::string mode;
      testing::RunShell("stat -c %a '" + Path(test.written) + "'", &mode);
      EXPECT_EQ(mode, test.mode + "\n");
    }
  }
}

// A disk that fills up while the picture is written: the old picture, palette file and
// loader stay as they were and no temporary file is left. Needs a small file system of
// its own, which only root can mount.
TEST_F(MurvFiles, AFullDiskLeavesTheOldFiles) {
  const std::string disk = Path("disk");
  testing::RunShell("mkdir '" + disk + "'");
  if (testing::RunShell("mount -t tmpfs -o size=64k tmpfs '" + disk + "'") != 0) {
    GTEST_SKIP() << "no small file system can be mounted here (not root)";
  }
  testing::WriteFile(Path("foto.pcx"), SmallPicture());
  for (const char* name : {"FOTO.SC5", "FOTO.pl5", "FOTO.LS5"}) testing::WriteFile(disk + "/" + name, Old);
  // All but a few kilobytes taken: the picture (27 KB) cannot be written.
  testing::RunShell("dd if=/dev/zero of='" + disk + "/vol' bs=1k count=52 2>/dev/null");
  testing::BinaryRun run =
      testing::RunMurv(directory_, {"-d", "MSX5S", "-y", "-o", disk + "/FOTO.SC5", "foto.pcx"}, "");
  std::string listing;
  testing::RunShell("ls -A '" + disk + "'", &listing);
  for (const char* name : {"FOTO.SC5", "FOTO.pl5", "FOTO.LS5"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(testing::ReadFile(disk + "/" + name), Old);
  }
  testing::RunShell("umount '" + disk + "'");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.stderr_text.find("No space left on device"), std::string::npos) << run.stderr_text;
  EXPECT_EQ(listing.find(".murv-"), std::string::npos) << listing;
}

}  // namespace
}  // namespace murv
