#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support.h"

namespace murv {
namespace {

using testing::Bytes;

// Runs in a fresh directory, as the current directory.
class PosixFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char* current = getcwd(nullptr, 0);
    previous_ = current;
    free(current);
    directory_ = testing::MakeTemporaryDirectory();
    ASSERT_EQ(chdir(directory_.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(previous_.c_str()), 0);
    testing::RunShell("rm -rf '" + directory_ + "'");
  }
  Bytes Read(const std::string& name) {
    auto file = files_.OpenForReading(name);
    if (!file) return {};
    Bytes bytes(file->Size());
    file->Read(bytes.data(), bytes.size());
    return bytes;
  }
  void Write(const std::string& name, const Bytes& bytes) {
    auto file = files_.Create(name);
    ASSERT_TRUE(file);
    file->Write(bytes.data(), bytes.size());
    file->Commit();
  }

  PosixFileSystem files_;
  std::string directory_;
  std::string previous_;
};

TEST_F(PosixFilesTest, ExistingFilesAreFoundWhateverTheCaseAndBackslashSeparates) {
  mkdir("Pics", 0755);
  testing::WriteFile("Pics/Foto.pcx", {1, 2, 3});
  EXPECT_EQ(Read("PICS\\FOTO.PCX"), (Bytes{1, 2, 3}));
  EXPECT_EQ(Read("pics/foto.PCX"), (Bytes{1, 2, 3}));
  EXPECT_FALSE(files_.Examine("PICS\\ANDER.PCX") == FileKind::Regular);
  EXPECT_FALSE(files_.Examine("Pics") == FileKind::Regular);  // a directory is not a picture
}

TEST_F(PosixFilesTest, ReplacingKeepsTheExistingNameAndANewFileGetsTheNameAsGiven) {
  testing::WriteFile("foto.pcx", {1});
  Write("FOTO.PCX", {2});
  EXPECT_EQ(testing::ReadFile("foto.pcx"), (Bytes{2}));
  EXPECT_FALSE(testing::FileExists("FOTO.PCX"));
  Write("NIEUW.PCX", {3});
  EXPECT_EQ(testing::ReadFile("NIEUW.PCX"), (Bytes{3}));
}

TEST_F(PosixFilesTest, NothingIsReplacedBeforeCommitAndNoTemporaryFileStays) {
  testing::WriteFile("oud.pcx", {5});
  {
    auto file = files_.Create("OUD.PCX");
    ASSERT_TRUE(file);
    const uint8_t byte = 6;
    file->Write(&byte, 1);
    EXPECT_EQ(testing::ReadFile("oud.pcx"), (Bytes{5}));
  }  // dropped without commit
  EXPECT_EQ(testing::ReadFile("oud.pcx"), (Bytes{5}));
  std::string listing;
  testing::RunShell("ls -A", &listing);
  EXPECT_EQ(listing, "oud.pcx\n");
}

TEST_F(PosixFilesTest, AReplacedFileKeepsItsModeAndLinksWithOrWithoutTheFlush) {
  for (const bool durable : {true, false}) {
    SCOPED_TRACE(durable ? "flushed" : "not flushed");
    testing::RunShell(
        "rm -rf ./* ./.murv* && printf old > oud.pcx && chmod 640 oud.pcx && ln oud.pcx ander.pcx"
        " && printf old > doel.pcx && ln -s doel.pcx link.pcx");
    files_.SetDurable(durable);
    Write("oud.pcx", {7});
    Write("link.pcx", {8});
    EXPECT_EQ(testing::ReadFile("oud.pcx"), (Bytes{7}));
    struct stat status {};
    ASSERT_EQ(stat("oud.pcx", &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    // Replaced, not written over: another name of the old file still has the old bytes.
    EXPECT_EQ(testing::ReadFile("ander.pcx"), (Bytes{'o', 'l', 'd'}));
    ASSERT_EQ(lstat("link.pcx", &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(testing::ReadFile("doel.pcx"), (Bytes{8}));
    std::string listing;
    testing::RunShell("ls -A", &listing);
    EXPECT_EQ(listing, "ander.pcx\ndoel.pcx\nlink.pcx\noud.pcx\n");
  }
}

TEST_F(PosixFilesTest, AFileThatAppearsWhileTheProgramRunsIsFound) {
  EXPECT_FALSE(files_.Examine("LATER.PL5") == FileKind::Regular);
  testing::WriteFile("later.pl5", {4});  // another program puts it there
  EXPECT_EQ(Read("LATER.PL5"), (Bytes{4}));
}

// A run of many new files lists their directory once. What was there is looked at as
// ever; a name that someone takes after the listing is not written over.
TEST_F(PosixFilesTest, NewFilesInAListedDirectoryNeverReplaceAFileThatAppearedSince) {
  files_.SetNameMatching(NameMatching::Exact);
  for (const std::string directory : {"", "uit", "uit/"}) {
    SCOPED_TRACE("directory '" + directory + "'");
    testing::RunShell(
        "rm -rf ./* ./.murv* && mkdir uit && printf old > uit/oud.pcx && printf old > oud.pcx"
        " && mkdir uit/map map && ln -s nergens uit/los.pcx && ln -s nergens los.pcx");
    files_.ExpectNewFiles(directory, 20);
    const std::string in = directory.empty() ? "" : "uit/";
    EXPECT_EQ(files_.ExamineTarget(in + "oud.pcx"), FileKind::Regular);
    EXPECT_EQ(files_.ExamineTarget(in + "map"), FileKind::Directory);
    EXPECT_EQ(files_.ExamineTarget(in + "los.pcx"), FileKind::Other);
    EXPECT_EQ(files_.ExamineTarget(in + "nieuw.pcx"), FileKind::Absent);
    EXPECT_EQ(files_.Create(in + "los.pcx"), nullptr);  // a link to nothing, as ever
    Write(in + "nieuw.pcx", {1});
    EXPECT_EQ(testing::ReadFile(in + "nieuw.pcx"), (Bytes{1}));
    // Another program takes a name after the listing; so does a directory.
    auto file = files_.Create(in + "later.pcx");
    auto into_directory = files_.Create(in + "later-map");
    ASSERT_TRUE(file && into_directory);
    testing::WriteFile(in + "later.pcx", {'o', 't', 'h', 'e', 'r'});
    mkdir((in + "later-map").c_str(), 0755);
    file->Write(Bytes{2}.data(), 1);
    EXPECT_THROW(file->Commit(), NameTakenMeanwhile);
    EXPECT_THROW(into_directory->Commit(), NameTakenMeanwhile);
    EXPECT_EQ(testing::ReadFile(in + "later.pcx"), (Bytes{'o', 't', 'h', 'e', 'r'}));
    file.reset();
    into_directory.reset();
    std::string listing;
    testing::RunShell("ls -A " + (in.empty() ? std::string(".") : in) + " | grep -c murv",
                      &listing);
    EXPECT_EQ(listing, "0\n");
  }
}

TEST_F(PosixFilesTest, AFileInADirectoryThatDoesNotExistCannotBeCreated) {
  EXPECT_EQ(files_.Create("GEEN\\X.PCX"), nullptr);
}

TEST(SplitFileName, DirectoryNameAndExtension) {
  SplitName parts = SplitFileName("A\\B/foto.tar.pcx");
  EXPECT_EQ(parts.directory, "A\\B/");
  EXPECT_EQ(parts.name, "foto.tar");
  EXPECT_EQ(parts.extension, ".pcx");
  EXPECT_EQ(SplitFileName("FOTO").extension, "");
}

}  // namespace
}  // namespace murv
