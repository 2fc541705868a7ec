#include "console/answers.h"

#include <gtest/gtest.h>

#include "platform/program_end.h"
#include "test_support.h"

namespace murv {
namespace {

TEST(ReadAnswer, EditsUpperCasesAndEchoesOnlyWhatItAccepts) {
  struct Case {
    const char* name;
    std::string keys;
    std::string answer;
    std::string echo;
  };
  const Case cases[] = {
      {"lower case becomes upper case", "abc\r", "ABC", "ABC\n"},
      {"the accepted symbols", "!%&()-.:\\_9\r", "!%&()-.:\\_9", "!%&()-.:\\_9\n"},
      {"the slash separates directories as the backslash does", "a/b\\c\r", "A/B\\C", "A/B\\C\n"},
      {"space and others are ignored", "a b*c\r", "ABC", "ABC\n"},
      {"backspace removes the last character", "ab\bc\r", "AC", "AB\b \bC\n"},
      {"the terminal's 127 is backspace too", std::string("ab") + char(127) + "\r", "A", "AB\b \b\n"},
      {"backspace with nothing typed echoes nothing", "\b\bx\r", "X", "X\n"},
      {"ESC drops what was typed", "abc\x1b", EscapeAnswer, "ABC\n"},
      {"a special key is ignored", std::string("a") + char(0) + "b\n", "AB", "AB\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ScriptedConsole console(test.keys);
    EXPECT_EQ(ReadAnswer(console), test.answer);
    EXPECT_EQ(console.Transcript(), test.echo);
  }
}

TEST(ReadAnswer, IgnoresKeysBeyondItsLength) {
  ScriptedConsole console("abcdef\r");
  EXPECT_EQ(ReadAnswer(console, OnEndOfInput::ActAsEscape, 3), "ABC");
  EXPECT_EQ(console.Transcript(), "ABC\n");
}

TEST(ReadAnswer, ExhaustedInputIsEscapeOrEndsTheProgram) {
  ScriptedConsole escape("ab");
  EXPECT_EQ(ReadAnswer(escape, OnEndOfInput::ActAsEscape), EscapeAnswer);
  ScriptedConsole end("ab");
  try {
    ReadAnswer(end, OnEndOfInput::EndProgram);
    FAIL() << "no end";
  } catch (const ProgramEnd& program_end) {
    EXPECT_EQ(program_end.exit_code, 1);
  }
}

TEST(AskNumber, DigitsDefaultsAndSixteenBitWrap) {
  struct Case {
    const char* name;
    std::string keys;
    int16_t expected;
    std::string echo;
  };
  const Case cases[] = {
      {"an empty answer is the default", "\r", 5, "\n"},
      {"zero is a number", "0\r", 0, "0\n"},
      {"a minus sign cannot be typed", "-7\r", 7, "7\n"},
      {"40000 wraps to -25536", "40000\r", -25536, "40000\n"},
      {"70000 wraps to 4464", "70000\r", 4464, "70000\n"},
      {"typing 12 and erasing both gives the default", "12\b\b\r", 5, "12\b \b\b \b\n"},
      {"ESC and letters are ignored", "\x1b" "a3\r", 3, "3\n"},
      {"a sixth digit is ignored", "1234567\r", 12345, "12345\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ScriptedConsole console(test.keys);
    EXPECT_EQ(AskNumber(console, 5), test.expected);
    EXPECT_EQ(console.Transcript(), test.echo);
  }
}

TEST(AskNumber, ExhaustedInputEndsTheProgramInsteadOfAskingForEver) {
  ScriptedConsole console("12");
  EXPECT_THROW(AskNumber(console, 5), ProgramEnd);
}

}  // namespace
}  // namespace murv
