// The command line as a Linux user types it, on the real binary: default names, names used
// exactly as given, the destination from the output name, types from the first bytes,
// standard input and output, side files that fail their picture, and the messages.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "pcx_fixtures.h"
#include "test_support.h"

namespace murv {
namespace {

using testing::Bytes;

Bytes ColourPicture() { return testing::EightBitPcx(4, 3, {1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1, 2}).Bytes(); }
Bytes Seed(const std::string& path) { return testing::ReadFile(std::string(MURV_SOURCE_DIR) + "/fuzz/seeds/" + path); }

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class LinuxCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = testing::MakeTemporaryDirectory();
    Put("FOTO.PCX", ColourPicture());
    Put("photo.pcx", ColourPicture());
    Put("DevIL-rgb24.pcx", ColourPicture());
    Put("DevIL-rgb8.pcx", ColourPicture());
    Put("png-named.pcx", Seed("png_reader/palette-4.png"));
    Put("jpeg-named.sc5", Seed("jpeg_reader/baseline.jpg"));
    Put("noise.dat", Bytes(64, 0x11));
    Put("skipped.six", Seed("sixel_reader/skipped-and-line-ends.six"));
    // 40 greys in one row: more colours than a screen 5 palette holds.
    std::vector<uint8_t> greys;
    for (uint8_t grey = 0; grey < 40; ++grey) greys.push_back(static_cast<uint8_t>(grey * 4));  // below C0: no run markers
    Put("greys.pcx", testing::EightBitPcx(40, 1, greys).Bytes());
    testing::RunShell("mkdir '" + Path("map") + "' '" + Path("uit") + "'");
  }
  void TearDown() override { testing::RunShell("rm -rf '" + directory_ + "'"); }
  std::string Path(const std::string& name) const { return directory_ + "/" + name; }
  void Put(const std::string& name, const Bytes& bytes) const { testing::WriteFile(Path(name), bytes); }
  bool Has(const std::string& name) const { return testing::FileExists(Path(name)); }
  testing::BinaryRun Murv(const std::vector<std::string>& arguments) const {
    return testing::RunMurvWithoutInput(directory_, arguments);
  }

  std::string directory_;
};

TEST_F(LinuxCommandLine, NamesAndWhatEachRunLeaves) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int exit_code;
    const char* on_stderr;             // a part of standard error ("" for none at all)
    std::vector<const char*> written;  // files that must be there afterwards
    std::vector<const char*> absent;   // and files that must not
    const char* on_stdout = nullptr;   // a part of the report
  };
  const Case cases[] = {
      {"long names keep every character", {"-d", "PCX", "-O", "uit", "DevIL-rgb24.pcx", "DevIL-rgb8.pcx"}, 0, "",
       {"uit/DevIL-rgb24.pcx", "uit/DevIL-rgb8.pcx"}, {}},
      {"a lower-case source, lower-case names", {"-d", "MSX8S", "photo.pcx"}, 0, "", {"photo.pic", "photo.ls8"},
       {"photo.PIC", "photo.LS8"}, "\nPicture photo.pcx is 4 kolommen en 3 rijen\n"},
      {"an upper-case source, upper-case names", {"-d", "MSX5S", "FOTO.PCX"}, 0, "",
       {"FOTO.SC5", "FOTO.PL5", "FOTO.LS5"}, {}},
      {"side files after the output name", {"-d", "MSX5C", "-o", "uit/OUT.CC5", "FOTO.PCX"}, 0, "",
       {"uit/OUT.CC5", "uit/OUT.PL5", "uit/OUT.LC5"}, {"FOTO.PL5", "FOTO.LC5", "uit/FOTO.PL5"}},
      {"the destination from the output name", {"-o", "uit.png", "FOTO.PCX"}, 0, "", {"uit.png"}, {}},
      {"sixel from .sixel", {"-o", "uit.sixel", "FOTO.PCX"}, 0, "", {"uit.sixel"}, {}},
      {"an extension that names no destination", {"-o", "uit.tiff", "FOTO.PCX"}, 2,
       "murv: de extensie van uit.tiff noemt geen bestemming; geef --to (SCHERM, SIXEL", {}, {"uit.tiff"}},
      {"a stray word after the source", {"FOTO.PCX", "graag"}, 2, "murv: geen type plaatje: graag", {}, {}},
      {"a PNG named .pcx", {"-d", "PCX", "-O", "uit", "png-named.pcx"}, 0,
       "png-named.pcx: png-named.pcx is een PNG bestand, geen PCX: gelezen als PNG\n", {"uit/png-named.pcx"}, {}},
      {"a JPEG named .sc5", {"-d", "PNG", "jpeg-named.sc5"}, 0, "is een JPEG bestand, geen MSX5S", {"jpeg-named.png"}, {}},
      {"bytes that tell nothing", {"-d", "PCX", "noise.dat"}, 1, "noise.dat: type van noise.dat onbekend (geef --type)",
       {}, {"noise.pcx"}},
      {"a folder", {"-d", "PCX", "map", "FOTO.PCX"}, 1, "map: map is een map, geen plaatje\n", {"FOTO.PCX"}, {"map.pcx"}},
      {"a folder, its type given", {"-d", "PCX", "-t", "pcx", "map"}, 1, "map: map is een map, geen plaatje\n", {}, {}},
      {"an output folder that is not there", {"-d", "PCX", "-O", "weg", "FOTO.PCX"}, 2, "murv: --output-dir: geen map: weg\n",
       {}, {"weg"}},
      {"a palette file named that the picture does not get", {"-d", "MSX5S", "--palette-out", "K.PL5", "greys.pcx"}, 0,
       "greys.pcx: Geen palette file K.PL5: het plaatje houdt het palette van de MSX zelf\n", {"greys.sc5"}, {"K.PL5"}},
      {"standard input needs a name", {"-d", "PCX", "-"}, 2, "heeft --output nodig", {}, {}},
      {"a loader name taken", {"-d", "MSX8S", "FOTO.PCX"}, 1, "FOTO.PCX: Bestand FOTO.LS8 bestaat al\n", {},
       {"FOTO.PIC"}},
      {"a double quote cannot go into the loader", {"-d", "MSX8S", "-o", "A\"B.PIC", "FOTO.PCX"}, 1,
       "past niet in de BASIC loader", {}, {"A\"B.PIC", "A\"B.LS8"}},
      {"names as typed, not another case", {"-y", "-d", "PCX", "-o", "r.pcx", "FOTO.PCX"}, 0, "", {"r.pcx", "R.PCX"}, {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    testing::RunShell("cd '" + directory_ + "' && rm -rf uit/* *.SC5 *.PL5 *.LS5 *.png *.pic *.ls8 *.sixel");
    Put("FOTO.LS8", {'1', '0'});
    Put("R.PCX", {1, 2, 3});
    const testing::BinaryRun run = Murv(test.arguments);
    EXPECT_EQ(run.exit_code, test.exit_code) << run.stderr_text;
    if (std::string(test.on_stderr).empty()) {
      EXPECT_EQ(run.stderr_text, "");
    } else {
      EXPECT_NE(run.stderr_text.find(test.on_stderr), std::string::npos) << run.stderr_text;
    }
    if (test.on_stdout != nullptr) {
      EXPECT_NE(run.stdout_text.find(test.on_stdout), std::string::npos) << run.stdout_text;
    }
    for (const char* name : test.written) EXPECT_TRUE(Has(name)) << name;
    for (const char* name : test.absent) EXPECT_FALSE(Has(name)) << name;
    // What the run did not write is as it was.
    EXPECT_EQ(testing::ReadFile(Path("FOTO.LS8")), (Bytes{'1', '0'}));
    EXPECT_EQ(testing::ReadFile(Path("R.PCX")), (Bytes{1, 2, 3}));
    EXPECT_EQ(testing::ReadFile(Path("FOTO.PCX")), ColourPicture());
  }
}

// A photo is mapped to the palette file -p names; a file that is none is said to be none,
// and the picture gets the palette it gets without one.
TEST_F(LinuxCommandLine, APhotosPaletteFileThatIsNoneIsSaid) {
  if (!testing::HaveTool("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
  ASSERT_EQ(testing::RunShell("cd '" + directory_ + "' && convert -seed 3 -size 40x30 plasma: PNG24:photo.png"), 0);
  Put("short.pl5", {0xFE, 0, 0});
  const struct {
    const char* palette;
    const char* message;
  } cases[] = {{"noise.dat", "photo.png: Geen of onjuiste palette file: noise.dat: geen BSAVE header\n"},
               {"short.pl5", "photo.png: Geen of onjuiste palette file: short.pl5: 3 bytes, te kort\n"}};
  const testing::BinaryRun chosen = Murv({"-d", "MSX5S", "-o", "uit/KEUZE.SC5", "photo.png"});
  ASSERT_EQ(chosen.exit_code, 0) << chosen.stderr_text;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.palette);
    const testing::BinaryRun run = Murv({"-y", "-d", "MSX5S", "-p", test.palette, "-o", "uit/UIT.SC5", "photo.png"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.stderr_text, test.message);
    EXPECT_EQ(testing::ReadFile(Path("uit/UIT.SC5")), testing::ReadFile(Path("uit/KEUZE.SC5")));
  }
}

TEST_F(LinuxCommandLine, TheLoaderNamesThePictureAndPaletteWritten) {
  const testing::BinaryRun run = Murv({"-d", "MSX5C", "-o", "uit/OUT.CC5", "FOTO.PCX"});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  const std::string loader = Text(testing::ReadFile(Path("uit/OUT.LC5")));
  EXPECT_NE(loader.find("40 BLOAD \"OUT.PL5\",s\r\n"), std::string::npos) << loader;
  EXPECT_NE(loader.find("60 COPY \"OUT.CC5\" TO (0,0)\r\n"), std::string::npos) << loader;
}

TEST_F(LinuxCommandLine, StandardInputAndOutput) {
  // The same picture through a pipe and from its file.
  const testing::BinaryRun from_file = Murv({"-d", "SIXEL", "-o", "-", "FOTO.PCX"});
  ASSERT_EQ(from_file.exit_code, 0) << from_file.stderr_text;
  const testing::BinaryRun piped = testing::RunMurv(directory_, {"-d", "SIXEL", "-o", "-", "-"}, Text(ColourPicture()));
  EXPECT_EQ(piped.exit_code, 0) << piped.stderr_text;
  EXPECT_EQ(piped.stdout_text, from_file.stdout_text);

  const testing::BinaryRun jpeg = testing::RunMurv(directory_, {"-d", "MSX8S", "-o", "pic.sc8", "-"},
                                                   Text(Seed("jpeg_reader/baseline.jpg")));
  EXPECT_EQ(jpeg.exit_code, 0) << jpeg.stderr_text;
  EXPECT_TRUE(Has("pic.sc8"));
  EXPECT_TRUE(Has("pic.ls8"));
}

TEST_F(LinuxCommandLine, WarningsOnceOnStandardErrorAndNoneWhenQuiet) {
  const testing::BinaryRun run = Murv({"-d", "PCX", "skipped.six"});
  EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
  EXPECT_EQ(Occurrences(run.stderr_text, "skipped.six: Skipped characters before sixel DCS\n"), 1u) << run.stderr_text;
  EXPECT_EQ(run.stdout_text.find("Skipped characters before sixel DCS"), std::string::npos);

  const testing::BinaryRun quiet = Murv({"-q", "-y", "-d", "PCX", "skipped.six", "png-named.pcx"});
  EXPECT_EQ(quiet.exit_code, 0) << quiet.stderr_text;
  EXPECT_EQ(quiet.stdout_text + quiet.stderr_text, "");
  // Errors still are.
  const testing::BinaryRun failing = Murv({"-q", "-d", "PCX", "noise.dat"});
  EXPECT_EQ(failing.exit_code, 1);
  EXPECT_NE(failing.stderr_text.find("type van noise.dat onbekend"), std::string::npos);
}

TEST_F(LinuxCommandLine, JobsSideBySideWriteWhatOneJobWritesAndReportInOrder) {
  std::vector<std::string> sources;
  for (int copy = 0; copy < 6; ++copy) {
    const std::string name = "kopie" + std::to_string(copy) + ".pcx";
    Put(name, ColourPicture());
    sources.push_back(name);
  }
  // A failure, a warning, a name taken twice and a type from the bytes among them.
  sources.insert(sources.begin() + 2, "noise.dat");
  sources.insert(sources.begin() + 4, "skipped.six");
  sources.insert(sources.begin() + 5, "photo.pcx");
  sources.push_back("map");
  sources.push_back("png-named.pcx");
  Put("uit/photo.pcx", ColourPicture());
  sources.push_back("uit/photo.pcx");
  auto run_with = [&](const std::string& jobs) {
    testing::RunShell("cd '" + directory_ + "' && rm -rf b && mkdir b");
    std::vector<std::string> arguments = {"-y", "-j", jobs, "-d", "MSX5S", "-O", "b"};
    arguments.insert(arguments.end(), sources.begin(), sources.end());
    const testing::BinaryRun run = Murv(arguments);
    std::map<std::string, Bytes> files;
    for (const auto& entry : std::filesystem::directory_iterator(Path("b"))) {
      files[entry.path().filename().string()] = testing::ReadFile(entry.path().string());
    }
    return std::make_pair(run, files);
  };
  const auto [one, one_files] = run_with("1");
  EXPECT_EQ(one.exit_code, 1);
  EXPECT_NE(one.stderr_text.find("uit/photo.pcx: Bestand b/photo.sc5 is in deze opdracht al geschreven\n"),
            std::string::npos)
      << one.stderr_text;
  EXPECT_EQ(one_files.size(), 3u * 9);  // picture, palette file and loader of nine sources
  for (const char* jobs : {"3", "0"}) {
    SCOPED_TRACE(jobs);
    const auto [side_by_side, files] = run_with(jobs);
    EXPECT_EQ(side_by_side.exit_code, one.exit_code);
    EXPECT_EQ(side_by_side.stdout_text, one.stdout_text);
    EXPECT_EQ(side_by_side.stderr_text, one.stderr_text);
    EXPECT_EQ(files, one_files);
  }
}

TEST_F(LinuxCommandLine, BashCompletesDestinationsTypesAndOptions) {
  if (!testing::HaveTool("bash")) GTEST_SKIP() << "no bash";
  struct Case {
    const char* words;  // the command line so far; the last word is completed
    const char* offered;
  };
  const Case cases[] = {
      {"murv -d msx12", "MSX12S"},
      {"murv --type GI", "GIF"},
      {"murv --output-d", "--output-dir"},
      {"murv --dither f", "fs"},
      {"murv --colo", "--colors"},
      {"murv -d SIXEL --effort k", "kept"},
  };
  const std::string binary_directory = std::filesystem::path(MURV_BINARY).parent_path().string();
  for (const Case& test : cases) {
    SCOPED_TRACE(test.words);
    std::string output;
    testing::RunShell("PATH='" + binary_directory + "':$PATH bash -c 'source \"" MURV_SOURCE_DIR
                      "/doc/murv.bash-completion\"; COMP_WORDS=(" + std::string(test.words) +
                          "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _murv; echo \"${COMPREPLY[*]}\"'",
                      &output);
    EXPECT_EQ(output, std::string(test.offered) + "\n");
  }
}

// The processor time of the children waited for so far.
double ChildrenSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST_F(LinuxCommandLine, ManyFilesCostInProportionToTheirNumber) {
  // Sources and what is written from them in one directory, which changes with every file:
  // a lookup that lists the directory for each file costs the square of their number.
  auto run_over = [&](int count) {
    const std::string directory = testing::MakeTemporaryDirectory();
    std::vector<std::string> arguments = {"-q", "-d", "SIXEL"};
    const Bytes picture = ColourPicture();
    for (int index = 0; index < count; ++index) {
      const std::string name = "f" + std::to_string(100000 + index) + ".pcx";
      testing::WriteFile(directory + "/" + name, picture);
      arguments.push_back(name);
    }
    const double before = ChildrenSeconds();
    const testing::BinaryRun run = testing::RunMurvWithoutInput(directory, arguments);
    const double seconds = ChildrenSeconds() - before;
    EXPECT_EQ(run.exit_code, 0) << run.stderr_text.substr(0, 500);
    EXPECT_TRUE(testing::FileExists(directory + "/f" + std::to_string(100000 + count - 1) + ".sxl"));
    testing::RunShell("rm -rf '" + directory + "'");
    return seconds;
  };
  // Each run twice, its faster time: the measure is the growth, not the clock, and a machine
  // busy with other work slows one run of either size now and then.
  const double five_thousand = std::min(run_over(5000), run_over(5000));
  const double twenty_thousand = std::min(run_over(20000), run_over(20000));
  EXPECT_LE(twenty_thousand, 5 * five_thousand) << five_thousand << " s for 5,000, " << twenty_thousand << " s for 20,000";
}

}  // namespace
}  // namespace murv
