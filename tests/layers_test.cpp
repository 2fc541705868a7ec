// The top-level folders of src/ are layers: a file includes only files of its own folder
// and of the folders below it. A format folder includes no other format's folder, only
// the stages and helpers the formats share. README.md ("How a picture flows") names them.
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

TEST(Layers, NoFolderOfSrcIncludesOneAboveIt) {
  const fs::path source_root = fs::path(MURV_SOURCE_DIR) / "src";
  ASSERT_TRUE(fs::is_directory(source_root / "driver"));
  std::string listed;
  for (const std::string& fault : LayeringFaults(source_root)) listed += fault + "\n";
  EXPECT_EQ(listed, "");
}

}  // namespace
