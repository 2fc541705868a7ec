#pragma once

#include <optional>
#include <string>
#include <vector>

#include "picture/picture_records.h"
#include "platform/console.h"

namespace murv {

// Source names hold 79 characters at most.
constexpr size_t MaximumFileNameLength = 79;

// Type keywords and extensions are compared in upper case (ASCII letters only).
std::string UpperCased(std::string text);

// The type keyword for an extension (without its full stop, any case), if the table has it.
std::optional<std::string> TypeForExtension(const std::string& extension);

// Whether an extension names one page of an interlaced MSX pair (S70 and S71, R70 and R71, ...).
bool InterlacedExtension(const std::string& extension);
// The other page of an interlaced pair: the name with its last character, 0 or 1, turned.
std::string InterlacePartner(const std::string& name);

// Fills SourceKind, MsxMode, MsxCopyForm and Monochrome for a type keyword; false when the
// text is not a keyword.
bool ApplyTypeKeyword(const std::string& keyword, PictureInfo& picture);

// The type keyword of a source: the one given (any case), else the one its extension
// stands for; "" when neither gives one.
std::string SourceType(const std::string& name, const std::string& given_type);

// How much of a source's name BaseName keeps.
enum class BaseNameLength {
  Dos,    // eight characters, as the dialog has always kept them
  Whole,  // the whole name (the command line's batch mode)
};

// Fills the fields of source selection for a name whose type is known.
void DescribeSource(const std::string& name, const std::string& type, PictureInfo& picture,
                    BaseNameLength length = BaseNameLength::Dos);

// The help screen.
void PrintHelp(Console& console);

// Decides the source file and its kind from the command line (the arguments that are not
// options) or by asking; may print the help screen and end the program. A type given on
// the command line is the answer to "Type plaatje? ". Returns the file name.
std::string SelectSource(Console& console, const std::vector<std::string>& arguments,
                         PictureInfo& picture, const std::string& given_type = "");

}  // namespace murv
