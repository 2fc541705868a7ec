// The top-level folders of src/ are layers: a file includes only files of its own folder
// and of the folders below it. A format folder includes no other format's folder, only
// the stages and helpers the formats share, and a reader's files none of the file system,
// the console, the picture memory or the screen. README.md ("How a picture flows") names
// them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// From the bottom up; main.cpp, at the top, may include every one.
constexpr std::array<std::string_view, 7> Layers = {"platform", "picture", "console", "streams",
                                                    "screen",   "formats", "driver"};
// The folders of formats/ that every format may use.
constexpr std::array<std::string_view, 3> SharedFormatFolders = {"colour", "geometry", "stb"};

int LayerOf(std::string_view folder) {
  const auto found = std::find(Layers.begin(), Layers.end(), folder);
  return found == Layers.end() ? -1 : static_cast<int>(found - Layers.begin());
}

// The first folder of a path inside src/, "" for a file directly in it.
std::string FirstFolder(const std::string& path) {
  const size_t slash = path.find('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The folder of a path inside src/formats/ ("formats/msx/x.h" gives "msx"), "" for a
// file directly in formats/.
std::string FormatFolder(const std::string& path) {
  const std::string rest = path.substr(path.find('/') + 1);
  return FirstFolder(rest);
}

bool IsShared(const std::string& format_folder) {
  return format_folder.empty() ||
         std::find(SharedFormatFolders.begin(), SharedFormatFolders.end(), format_folder) !=
             SharedFormatFolders.end();
}

// The quoted includes of a file, as written.
std::vector<std::string> QuotedIncludes(const fs::path& file) {
  std::vector<std::string> includes;
  std::ifstream in(file);
  std::string line;
  constexpr std::string_view Directive = "#include \"";
  while (std::getline(in, line)) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, Directive.size(), Directive) != 0) continue;
    const size_t open = start + Directive.size();
    const size_t close = line.find('"', open);
    if (close != std::string::npos) includes.push_back(line.substr(open, close - open));
  }
  return includes;
}

// "file includes target: why" for every include that breaks the layering.
std::vector<std::string> LayeringFaults(const fs::path& source_root) {
  std::vector<std::string> faults;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(source_root)) {
    if (!entry.is_regular_file()) continue;
    const std::string extension = entry.path().extension().string();
    if (extension != ".cpp" && extension != ".h" && extension != ".inc") continue;
    const std::string file = fs::relative(entry.path(), source_root).generic_string();
    const std::string folder = FirstFolder(file);
    if (folder.empty()) continue;  // main.cpp
    const int layer = LayerOf(folder);
    if (layer < 0) {
      faults.push_back(file + ": its folder is not in the list of layers");
      continue;
    }
    for (const std::string& target : QuotedIncludes(entry.path())) {
      const std::string target_folder = FirstFolder(target);
      if (target_folder.empty() || target_folder == folder) {
        if (folder == "formats" && target_folder == folder) {
          const std::string own = FormatFolder(file);
          const std::string other = FormatFolder(target);
          if (other != own && !IsShared(own) && !IsShared(other)) {
            faults.push_back(file + " includes " + target + ": one format uses another");
          }
        }
        continue;
      }
      const int target_layer = LayerOf(target_folder);
      if (target_layer < 0) continue;  // a library's header
      if (target_layer > layer) faults.push_back(file + " includes " + target + ": a layer above");
    }
  }
  return faults;
}

// The headers a reader does without: the file system and the console (it has its input
// stream, its progress line and the files beside its picture from its `Reading`), the
// memory of the last picture, the screen.
constexpr std::array<std::string_view, 4> ReaderForbidden = {"platform/files.h", "platform/console.h",
                                                             "formats/colour/picture_memory.h", "screen/"};
// The folders of formats/ that hold no reader: the stages behind the pixel sink and the
// writers of their own folder.
constexpr std::array<std::string_view, 4> NoReaderFolders = {"colour", "geometry", "screen", "term"};

// A file of a format's folder on the reading side: not a writer's ("_writer" in its name)
// and not of a folder without readers.
bool IsReaderFile(const std::string& file) {
  if (FirstFolder(file) != "formats") return false;
  const std::string folder = FormatFolder(file);
  if (folder.empty() || std::find(NoReaderFolders.begin(), NoReaderFolders.end(), folder) != NoReaderFolders.end()) {
    return false;
  }
  return fs::path(file).filename().string().find("_writer") == std::string::npos;
}

// "file includes target" for every reader's file that includes a header it does without.
std::vector<std::string> ReaderFaults(const fs::path& source_root) {
  std::vector<std::string> faults;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(source_root)) {
    if (!entry.is_regular_file()) continue;
    const std::string file = fs::relative(entry.path(), source_root).generic_string();
    if (!IsReaderFile(file)) continue;
    for (const std::string& target : QuotedIncludes(entry.path())) {
      for (std::string_view forbidden : ReaderForbidden) {
        if (target.starts_with(forbidden)) faults.push_back(file + " includes " + target);
      }
    }
  }
  return faults;
}

TEST(Layers, NoReaderIncludesTheFilesTheConsoleOrThePictureMemory) {
  const fs::path source_root = fs::path(MURV_SOURCE_DIR) / "src";
  ASSERT_TRUE(fs::is_regular_file(source_root / "formats/msx/msx_reader.cpp"));
  ASSERT_TRUE(IsReaderFile("formats/msx/msx_reader.cpp"));
  ASSERT_FALSE(IsReaderFile("formats/msx/msx_writer.cpp"));
  std::string listed;
  for (const std::string& fault : ReaderFaults(source_root)) listed += fault + "\n";
  EXPECT_EQ(listed, "");
}

TEST(Layers, NoFolderOfSrcIncludesOneAboveIt) {
  const fs::path source_root = fs::path(MURV_SOURCE_DIR) / "src";
  ASSERT_TRUE(fs::is_directory(source_root / "driver"));
  std::string listed;
  for (const std::string& fault : LayeringFaults(source_root)) listed += fault + "\n";
  EXPECT_EQ(listed, "");
}

}  // namespace
