#include "console/printable.h"

#include <gtest/gtest.h>

namespace murv {
namespace {

TEST(Printable, BytesOutside32To126BecomeQuestionMarks) {
  struct Case {
    const char* name;
    std::string text;
    const char* shown;
  };
  const Case cases[] = {
      {"a plain name stays", "Foto_1 (2).PCX", "Foto_1 (2).PCX"},
      {"ESC and BEL of a title sequence", "\x1b]0;PWN\a.PCX", "?]0;PWN?.PCX"},
      {"the one-byte CSI", "\x9b" "2J", "?2J"},
      {"DEL and the ends of the range", std::string("\x7f ~\x1f", 4), "? ~?"},
      {"each byte of UTF-8 on its own", "\xc3\xa9.pcx", "??.pcx"},
      {"a NUL inside", std::string("a\0b", 3), "a?b"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(Printable(test.text), test.shown);
  }
  // A text of several lines keeps its line ends, and only those.
  EXPECT_EQ(PrintableLines("a\x1b\nb\r\n"), "a?\nb?\n");
}

}  // namespace
}  // namespace murv
