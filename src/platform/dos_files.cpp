#include "platform/dos_files.h"

namespace murv {

std::string FSearch(FileSystem& files, const std::string& name, const std::string& directory_list) {
  if (name.empty()) return "";
  if (files.Locate(name)) return name;
  size_t start = 0;
  while (start <= directory_list.size()) {
    size_t end = directory_list.find_first_of(":;", start);
    if (end == std::string::npos) end = directory_list.size();
    std::string directory = directory_list.substr(start, end - start);
    if (!directory.empty()) {
      if (directory.back() != '/' && directory.back() != '\\') directory += '/';
      std::string candidate = directory + name;
      if (files.Locate(candidate)) return candidate;
    }
    start = end + 1;
  }
  return "";
}

std::string FExpand(FileSystem& files, const std::string& name) {
  std::optional<std::string> full = files.Locate(name);
  return full ? *full : name;
}

}  // namespace murv
