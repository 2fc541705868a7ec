// Names and texts from outside (arguments, typed or found file names, file contents) as
// they are shown: bytes outside 32...126 become "?", so that they cannot carry control
// sequences to the user's terminal. The files themselves keep their real names.
#pragma once

#include <string>
#include <string_view>

namespace murv {

namespace printable_detail {

inline std::string Shown(std::string_view text, bool keep_line_ends) {
  std::string shown(text);
  for (char& character : shown) {
    const auto code = static_cast<unsigned char>(character);
    if ((code < 32 || code > 126) && !(keep_line_ends && character == '\n')) character = '?';
  }
  return shown;
}

}  // namespace printable_detail

inline std::string Printable(std::string_view text) {
  return printable_detail::Shown(text, false);
}

// The same for a text of several lines: the line ends stay.
inline std::string PrintableLines(std::string_view text) {
  return printable_detail::Shown(text, true);
}

}  // namespace murv
