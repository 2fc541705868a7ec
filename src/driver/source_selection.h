#pragma once

#include <optional>
#include <string>
#include <vector>

#include "driver/picture_records.h"
#include "platform/console.h"

namespace murv {

// Source names hold 79 characters at most.
constexpr size_t MaximumFileNameLength = 79;

// The type keyword for an extension (without its full stop, any case), if the table has it.
std::optional<std::string> TypeForExtension(const std::string& extension);

// Fills SourceKind, MsxMode, MsxCopyForm and Monochrome for a type keyword; false when the
// text is not a keyword.
bool ApplyTypeKeyword(const std::string& keyword, PictureInfo& picture);

// Decides the source file and its kind from the command line (arguments without the
// program name) or by asking; may print the help screen and end the program.
// Returns the file name.
std::string SelectSource(Console& console, const std::vector<std::string>& arguments,
                         PictureInfo& picture);

}  // namespace murv
