// Cross-checks with libsixel (img2sixel, sixel2png), ImageMagick and netpbm: sixel files
// they write are read here, and sixel files written here are decoded by them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "../test_support.h"

namespace murv::testing {
namespace {

// A shell command whose own redirections hold: the output of its diagnostics is kept
// apart from the files it writes.
int Shell(const std::string& command) { return RunShell("( " + command + " )"); }

struct RgbPicture {
  int width = 0;
  int height = 0;
  Bytes pixels;  // red, green, blue per pixel, rows from the top

  const uint8_t* At(int column, int row) const {
    return &pixels[(static_cast<size_t>(row) * width + column) * 3];
  }
};

// Any picture a peer can read, through ImageMagick (or pcxtoppm for PCX, which keeps
// the header colours of 1-bit files) as 8-bit binary PPM.
RgbPicture LoadRgb(const std::string& path, bool pcx = false) {
  const std::string ppm = path + ".ppm";
  const std::string command = pcx ? "pcxtoppm '" + path + "' 2>/dev/null > '" + ppm + "'"
                                  : "convert '" + path + "' -depth 8 ppm:'" + ppm + "'";
  RgbPicture picture;
  if (Shell(command) != 0) return picture;
  const Bytes bytes = ReadFile(ppm);
  // P6 <width> <height> <maximum> and one white-space byte before the pixels.
  size_t position = 2;
  int fields[3] = {0, 0, 0};
  for (int& field : fields) {
    while (position < bytes.size() && std::isspace(bytes[position])) ++position;
    while (position < bytes.size() && std::isdigit(bytes[position])) {
      field = field * 10 + (bytes[position++] - '0');
    }
  }
  ++position;
  if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '6' || fields[2] != 255) return picture;
  picture.width = fields[0];
  picture.height = fields[1];
  picture.pixels.assign(bytes.begin() + static_cast<long>(position), bytes.end());
  if (picture.pixels.size() != static_cast<size_t>(picture.width) * picture.height * 3) {
    picture.width = picture.height = 0;
  }
  return picture;
}

bool HavePeers(std::string* missing) {
  for (const char* tool : {"convert", "img2sixel", "sixel2png", "pcxtoppm"}) {
    if (!HaveTool(tool)) {
      *missing = tool;
      return false;
    }
  }
  return true;
}

#define REQUIRE_PEERS()                                                             \
  do {                                                                              \
    std::string missing;                                                            \
    if (!HavePeers(&missing)) GTEST_SKIP() << missing << " is not installed";       \
  } while (false)

// Converts a sixel file to OUT.PCX with every default. A monochrome picture is asked
// whether to invert: a first run that stops after the region finds out.
BinaryRun SixelToPcx(const std::string& directory, const std::string& name) {
  std::remove((directory + "/OUT.PCX").c_str());
  const BinaryRun probe = RunMurv(directory, {name}, "PCX\n\n\n\n\n");
  const bool monochrome = probe.stdout_text.find("Invers [nee]? ") != std::string::npos;
  return RunMurv(directory, {name}, std::string("PCX\n\n\n\n\n") + (monochrome ? "N\n" : "") +
                                        "OUT.PCX\nEINDE\n");
}

// The largest difference of one colour component over the area both pictures cover, and
// how many pixels differ at all.
struct Difference {
  int largest = 0;
  int pixels = 0;
};
Difference Compare(const RgbPicture& ours, const RgbPicture& theirs, int width, int height,
                   int scale_x = 1, int scale_y = 1, int first_column = 0, int first_row = 0) {
  Difference difference;
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      const uint8_t* mine = ours.At(column, row);
      const uint8_t* other = theirs.At(first_column + column / scale_x, first_row + row / scale_y);
      int largest = 0;
      for (int component = 0; component < 3; ++component) {
        largest = std::max(largest, std::abs(mine[component] - other[component]));
      }
      difference.largest = std::max(difference.largest, largest);
      if (largest > 0) ++difference.pixels;
    }
  }
  return difference;
}

TEST(SixelPeers, ReadsWhatPeersWrite) {
  REQUIRE_PEERS();
  const std::string directory = MakeTemporaryDirectory();
  // Odd sizes, so that the last band is part filled; plasma with a fixed seed.
  for (int colours : {2, 16, 256}) {
    const std::string png = directory + "/SOURCE" + std::to_string(colours) + ".png";
    ASSERT_EQ(Shell("convert -seed 7 -size 97x53 plasma: +dither -colors " +
                       std::to_string(colours) + " '" + png + "'"),
              0);
    struct Producer {
      const char* name;
      std::string command;
    };
    const Producer producers[] = {
        {"img2sixel", "img2sixel -d none '" + png + "' > '" + directory + "/PEER.SIX'"},
        {"ImageMagick", "convert '" + png + "' sixel:'" + directory + "/PEER.SIX'"},
    };
    for (const Producer& producer : producers) {
      SCOPED_TRACE(std::string(producer.name) + ", " + std::to_string(colours) + " colours");
      ASSERT_EQ(Shell(producer.command), 0);
      ASSERT_EQ(Shell("sixel2png < '" + directory + "/PEER.SIX' > '" + directory +
                         "/PEER.png'"),
                0);
      const BinaryRun run = SixelToPcx(directory, "PEER.SIX");
      ASSERT_EQ(run.exit_code, 0) << run.stdout_text;
      EXPECT_NE(run.stdout_text.find("is 97 kolommen en 53 rijen"), std::string::npos)
          << run.stdout_text;
      const RgbPicture ours = LoadRgb(directory + "/OUT.PCX", true);
      const RgbPicture theirs = LoadRgb(directory + "/PEER.png");
      ASSERT_EQ(ours.width, 97);
      ASSERT_EQ(ours.height, 53);
      ASSERT_GE(theirs.width, 97);
      ASSERT_GE(theirs.height, 53);
      // Every pixel of the source is set by a colour pass of the peer's file.
      const Difference difference = Compare(ours, theirs, 97, 53);
      EXPECT_EQ(difference.pixels, 0) << "largest difference " << difference.largest;
    }
  }
}

TEST(SixelPeers, PeersReadWhatIsWrittenHere) {
  REQUIRE_PEERS();
  const std::string directory = MakeTemporaryDirectory();
  ASSERT_EQ(Shell("convert -seed 3 -size 61x29 plasma: +dither -colors 200 '" + directory +
                     "/SOURCE.png' && convert '" + directory + "/SOURCE.png' ppm:- | ppmtopcx -8bit 2>/dev/null > '" +
                     directory + "/SOURCE.PCX'"),
            0);
  const RgbPicture source = LoadRgb(directory + "/SOURCE.PCX", true);
  ASSERT_EQ(source.width, 61);

  struct Case {
    int first_column, last_column, first_row, last_row;
    int horizontal, vertical;
  };
  const Case cases[] = {
      {1, 61, 1, 29, 1, 1}, {1, 61, 1, 29, 2, 2}, {1, 61, 1, 29, 3, 3},
      {5, 40, 3, 20, 2, 3}, {1, 61, 1, 29, 1, 2},
      // Heights around one band: the last band paints only the lines the picture has.
      {1, 61, 1, 1, 1, 1}, {1, 61, 1, 5, 1, 1}, {1, 61, 1, 6, 1, 1}, {1, 61, 1, 7, 1, 1},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(::testing::Message() << "region " << test_case.first_column << "-"
                                      << test_case.last_column << " x " << test_case.first_row
                                      << "-" << test_case.last_row << ", magnified "
                                      << test_case.horizontal << " x " << test_case.vertical);
    const std::string keys = "SIXEL\n" + std::to_string(test_case.first_column) + "\n" +
                             std::to_string(test_case.last_column) + "\n" +
                             std::to_string(test_case.first_row) + "\n" +
                             std::to_string(test_case.last_row) + "\n" +
                             std::to_string(test_case.horizontal) + "\n" +
                             std::to_string(test_case.vertical) + "\n\nOUT.SXL\nEINDE\n";
    std::remove((directory + "/OUT.SXL").c_str());
    const BinaryRun run = RunMurv(directory, {"SOURCE.PCX"}, keys);
    ASSERT_EQ(run.exit_code, 0) << run.stdout_text;
    ASSERT_EQ(Shell("sixel2png < '" + directory + "/OUT.SXL' > '" + directory + "/OUT.png'"), 0);
    const RgbPicture decoded = LoadRgb(directory + "/OUT.png");
    const int width = (test_case.last_column - test_case.first_column + 1) * test_case.horizontal;
    const int height = (test_case.last_row - test_case.first_row + 1) * test_case.vertical;
    ASSERT_EQ(decoded.width, width);
    ASSERT_EQ(decoded.height, height);
    const Difference difference =
        Compare(decoded, source, width, height, test_case.horizontal, test_case.vertical,
                test_case.first_column - 1, test_case.first_row - 1);
    // Percentages: half a percent of 255 each way, and the decoder's own rounding.
    EXPECT_LE(difference.largest, 2);
  }
}

// The string of a sample that is its picture, as sixel2png can take it: sixel2png reads
// only a file's first string, and it reads neither blanks inside parameter lists nor
// numbers split by a line end, which terminals (and this reader) take. So the peer gets the
// first string in which a sixel sets a pixel, with the colour definitions of the strings
// before it in front, and without blanks and line ends.
struct PictureString {
  std::string parameters;   // up to and with the q
  std::string data;         // without blanks and line ends
  std::string definitions;  // of the strings before it
};

bool SetsAPixel(const std::string& data) {
  for (size_t at = 0; at < data.size(); ++at) {
    const char character = data[at];
    if (character == '#' || character == '!' || character == '"') {
      while (at + 1 < data.size() && (std::isdigit(static_cast<unsigned char>(data[at + 1])) ||
                                      data[at + 1] == ';')) {
        ++at;
      }
      continue;
    }
    if (character >= '@' && character <= '~') return true;
  }
  return false;
}

std::optional<PictureString> FindPictureString(const std::string& file) {
  const std::regex definition("#[0-9]+;[12];[0-9]+;[0-9]+;[0-9]+");
  std::string definitions;
  size_t at = 0;
  while (at < file.size()) {
    size_t start = std::string::npos;
    for (size_t look = at; look < file.size(); ++look) {
      if (file[look] == '\x90') {
        start = look + 1;
        break;
      }
      if (file[look] == '\x1b' && look + 1 < file.size() && file[look + 1] == 'P') {
        start = look + 2;
        break;
      }
    }
    if (start == std::string::npos) return std::nullopt;
    size_t end = start;
    while (end < file.size() && file[end] != '\x9c' &&
           !(file[end] == '\x1b' && end + 1 < file.size() && file[end + 1] == '\\')) {
      ++end;
    }
    at = end + 1;
    std::string text;
    for (size_t index = start; index < end; ++index) {
      if (!std::strchr(" \t\r\n", file[index])) text += file[index];
    }
    const size_t q = text.find('q');
    if (q == std::string::npos || text.find_first_not_of("0123456789;") < q) continue;
    PictureString found{text.substr(0, q + 1), text.substr(q + 1), definitions};
    if (SetsAPixel(found.data)) return found;
    for (auto match = std::sregex_iterator(found.data.begin(), found.data.end(), definition);
         match != std::sregex_iterator(); ++match) {
      definitions += match->str();
    }
  }
  return std::nullopt;
}

TEST(SixelPeers, SamplePicturesMatchTheirDecoding) {
  REQUIRE_PEERS();
  const std::string samples = SamplesDirectory();
  if (samples.empty()) GTEST_SKIP() << "the sample pictures are not here";
  const std::string directory = MakeTemporaryDirectory();
  const std::regex selection("#[0-9;]*");
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(samples + "/sixel")) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    const Bytes original = ReadFile(entry.path().string());
    const std::string text(original.begin(), original.end());
    WriteFile(directory + "/S.SIX", original);
    const BinaryRun run = SixelToPcx(directory, "S.SIX");
    ASSERT_EQ(run.exit_code, 0) << run.stdout_text;

    const std::optional<PictureString> picture = FindPictureString(text);
    ASSERT_TRUE(picture.has_value());
    const std::string peer = "\x1bP" + picture->parameters + picture->definitions + picture->data + "\x1b\\";
    // Every sixel drawn in red on black: where the peer's decoding of that is red, a sixel
    // set the pixel. Elsewhere the background rules of the two programs differ, so only
    // set pixels are compared.
    const std::string mask = "\x1bP0;0;0q#0;2;0;0;0#1;2;100;0;0#1" +
                             std::regex_replace(picture->data, selection, "") + "\x1b\\";
    WriteFile(directory + "/P.SIX", Bytes(peer.begin(), peer.end()));
    WriteFile(directory + "/M.SIX", Bytes(mask.begin(), mask.end()));
    ASSERT_EQ(Shell("sixel2png < '" + directory + "/P.SIX' > '" + directory + "/P.png' && "
                    "sixel2png < '" + directory + "/M.SIX' > '" + directory + "/M.png'"),
              0);
    const RgbPicture ours = LoadRgb(directory + "/OUT.PCX", true);
    const RgbPicture theirs = LoadRgb(directory + "/P.png");
    const RgbPicture set = LoadRgb(directory + "/M.png");
    ASSERT_GT(ours.width, 0);
    ASSERT_GT(theirs.width, 1);
    ASSERT_EQ(set.width, theirs.width);
    ASSERT_EQ(set.height, theirs.height);
    int checked = 0;
    int different = 0;
    for (int row = 0; row < std::min(ours.height, theirs.height); ++row) {
      for (int column = 0; column < std::min(ours.width, theirs.width); ++column) {
        const uint8_t* red = set.At(column, row);
        if (red[0] != 255 || red[1] != 0 || red[2] != 0) continue;
        ++checked;
        // HLS definitions: the peer rounds its arithmetic down, by up to two.
        for (int component = 0; component < 3; ++component) {
          if (std::abs(ours.At(column, row)[component] - theirs.At(column, row)[component]) > 2) {
            ++different;
            break;
          }
        }
      }
    }
    EXPECT_EQ(different, 0) << "of " << checked << " set pixels";
    if (checked > 0) ++compared;
  }
  EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace murv::testing
