// The file-name operations of the original platform's DOS unit, on the file seam.
#pragma once

#include <string>

#include "platform/files.h"

namespace murv {

// Looks for `name` in the current directory and then in each directory of `directory_list`
// (separated by ':' or ';', as PATH is); the name found, or "" when there is none.
std::string FSearch(FileSystem& files, const std::string& name, const std::string& directory_list);
// The full name of an existing file; the name itself when it cannot be made absolute.
std::string FExpand(FileSystem& files, const std::string& name);
// Directory (with its final separator), name and extension (with its full stop).
inline SplitName FSplit(const std::string& full_name) { return SplitFileName(full_name); }

}  // namespace murv
