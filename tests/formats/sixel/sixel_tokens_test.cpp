#include "formats/sixel/sixel_tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/context.h"

namespace murv {

void PrintTo(const SixelToken& token, std::ostream* out) {
  *out << "{" << static_cast<int>(token.kind) << ", " << token.value << "}";
}

namespace {

using Kind = SixelTokenKind;

struct TokenCase {
  const char* name;
  std::string bytes;
  std::vector<SixelToken> expected;  // then end of file
};

std::vector<SixelToken> ReadAll(const std::string& bytes) {
  MemoryFileSystem files;
  ScriptedConsole console;
  Context context(console, files);
  files.Put("T.SIX", {bytes.begin(), bytes.end()});
  context.input.Open("T.SIX");
  SixelTokenReader reader(context.input);
  reader.Start();
  std::vector<SixelToken> tokens;
  for (int guard = 0; guard < 100; ++guard) {
    const SixelToken token = reader.Next();
    if (token.Is(Kind::EndOfFile)) break;
    tokens.push_back(token);
  }
  return tokens;
}

TEST(SixelTokens, CharactersFormTokens) {
  const std::vector<TokenCase> cases = {
      {"seven-bit introducer and terminator", "\x1bPq\x1b\\",
       {{Kind::DcsIntroducer, 0}, {Kind::Sixel, 50}, {Kind::StringTerminator, 0}}},
      {"eight-bit introducer and terminator", "\x90q\x9c",
       {{Kind::DcsIntroducer, 0}, {Kind::Sixel, 50}, {Kind::StringTerminator, 0}}},
      {"controls", ";!\"#$-",
       {{Kind::Separator, 0},
        {Kind::RepeatIntroducer, 0},
        {Kind::RasterAttributesIntroducer, 0},
        {Kind::ColourIntroducer, 0},
        {Kind::CarriageReturn, 0},
        {Kind::NewLine, 0}}},
      {"sixels from ? to ~", "?~@", {{Kind::Sixel, 0}, {Kind::Sixel, 63}, {Kind::Sixel, 1}}},
      {"a number ends at the first non-digit", "120~",
       {{Kind::Number, 120}, {Kind::Sixel, 63}}},
      {"line ends are invisible, even inside a number", "\r\n3\r\n20\n;\r",
       {{Kind::Number, 320}, {Kind::Separator, 0}}},
      {"numbers stop at 32767", "99999;32768;32767",
       {{Kind::Number, 32767}, {Kind::Separator, 0}, {Kind::Number, 32767}, {Kind::Separator, 0},
        {Kind::Number, 32767}}},
      {"other characters keep their code", " A\x7f",
       {{Kind::Other, ' '}, {Kind::Sixel, 'A' - 63}, {Kind::Other, 127}}},
      {"ESC and any other character is one ignored pair", "\x1b[~",
       {{Kind::Other, 27}, {Kind::Sixel, 63}}},
      {"ESC across a line end still pairs", "\x1b\r\nP", {{Kind::DcsIntroducer, 0}}},
      {"an embedded Ctrl-Z ends the file", "~\x1a~", {{Kind::Sixel, 63}}},
      {"ESC at the very end is the end", "~\x1b", {{Kind::Sixel, 63}}},
  };
  for (const TokenCase& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    EXPECT_EQ(ReadAll(test_case.bytes), test_case.expected);
  }
}

TEST(SixelTokens, PushBackReturnsTheTokenAgainAndKeepsThePrevious) {
  MemoryFileSystem files;
  ScriptedConsole console;
  Context context(console, files);
  files.Put("T.SIX", {'-', '5', '~'});
  context.input.Open("T.SIX");
  SixelTokenReader reader(context.input);
  reader.Start();
  EXPECT_TRUE(reader.Current().Is(Kind::EndOfFile));
  reader.Next();
  EXPECT_TRUE(reader.Next().Is(Kind::Number));
  EXPECT_TRUE(reader.Previous().Is(Kind::NewLine));
  reader.PushBack();
  EXPECT_EQ(reader.Next().value, 5);
  EXPECT_TRUE(reader.Previous().Is(Kind::Number));
  EXPECT_TRUE(reader.Next().Is(Kind::Sixel));
  reader.EndString();
  EXPECT_TRUE(reader.Next().Is(Kind::StringTerminator));
  EXPECT_TRUE(reader.Previous().Is(Kind::StringTerminator));
  // Past the end every read is the end of file.
  EXPECT_TRUE(reader.Next().Is(Kind::EndOfFile));
  EXPECT_TRUE(reader.Next().Is(Kind::EndOfFile));
}

}  // namespace
}  // namespace murv
