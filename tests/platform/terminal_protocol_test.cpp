// Kitty's and iTerm2's pictures as their protocol documents describe them, tmux's
// passthrough, and the protocol chosen from what terminals answer.
#include "platform/terminal_protocol.h"

#include <gtest/gtest.h>

#include "../png_support.h"
#include "../test_support.h"
#include "platform/png_snapshot.h"

namespace murv {
namespace {

// Answers recorded from real terminals to TerminalQueries(), and one written by hand.
constexpr const char* XtermAnswers =
    "\033P>|XTerm(379)\033\\\033[?1;0;256S\033[?2;0;480;312S\033[?63;1;2;4;6;9;15;16;22;28c";
constexpr const char* KittyAnswers = "\033_Gi=31;OK\033\\\033P>|kitty(0.26.5)\033\\\033[?62;c";
constexpr const char* TmuxAnswers = "\033P>|tmux 3.3a\033\\\033[?1;2c";
constexpr const char* ItermAnswers = "\033P>|iTerm2 3.5.0\033\\\033[?62;4c";

TEST(TerminalProtocol, Base64AsTheRfcGivesIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},         {"f", "Zg=="},        {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(Base64(bytes), text) << bytes;
}

TEST(TerminalProtocol, KittyAndItermPicturesOfASmallPng) {
  // "abc" stands for the PNG: its base64 is YWJj.
  EXPECT_EQ(EncodeKitty("abc", {}), "\033_Ga=T,f=100,q=2,m=0;YWJj\033\\");
  KittyPlacement placement;
  placement.image_id = 7;
  placement.columns = 40;
  placement.rows = 12;
  placement.keep_cursor = true;
  EXPECT_EQ(EncodeKitty("abc", placement), "\033_Ga=T,f=100,q=2,i=7,c=40,r=12,C=1,m=0;YWJj\033\\");
  EXPECT_EQ(KittyDelete(7), "\033_Ga=d,d=I,q=2,i=7\033\\");
  EXPECT_EQ(EncodeIterm("abc", 40, 12), "\033]1337;File=inline=1;size=3;width=40;height=12;preserveAspectRatio=1:YWJj\a");
  EXPECT_EQ(EncodeIterm("abc", 0, 0), "\033]1337;File=inline=1;size=3;preserveAspectRatio=1:YWJj\a");
}

// A large picture goes in chunks of at most 4096 base64 bytes: the keys in the first only,
// m=1 on all but the last, m=0 on that one; put together they are the whole base64.
TEST(TerminalProtocol, KittyChunksALargePicture) {
  for (size_t size : {size_t{3072}, size_t{6144}, size_t{6145}, size_t{20000}}) {
    SCOPED_TRACE(size);
    std::string png(size, '\0');
    for (size_t index = 0; index < size; ++index) png[index] = static_cast<char>(index * 7);
    const std::string text = EncodeKitty(png, {});
    std::string joined;
    std::vector<std::string> controls;
    size_t start = 0;
    while (start < text.size()) {
      ASSERT_EQ(text.compare(start, 3, "\033_G"), 0);
      const size_t semicolon = text.find(';', start);
      const size_t end = text.find("\033\\", semicolon);
      ASSERT_NE(end, std::string::npos);
      controls.push_back(text.substr(start + 3, semicolon - start - 3));
      const std::string chunk = text.substr(semicolon + 1, end - semicolon - 1);
      EXPECT_LE(chunk.size(), 4096u);
      if (end + 2 < text.size()) {
        EXPECT_EQ(chunk.size(), 4096u);
      }
      joined += chunk;
      start = end + 2;
    }
    EXPECT_EQ(joined, Base64(png));
    ASSERT_EQ(controls.size(), (Base64(png).size() + 4095) / 4096);
    for (size_t index = 0; index < controls.size(); ++index) {
      const std::string more = index + 1 < controls.size() ? "m=1" : "m=0";
      EXPECT_EQ(controls[index], index == 0 ? "a=T,f=100,q=2," + more : more);
    }
  }
}

TEST(TerminalProtocol, ThePngIsThePicture) {
  std::vector<Rgb> pixels;
  for (int index = 0; index < 5 * 3; ++index) {
    pixels.push_back({static_cast<uint8_t>(index * 17), static_cast<uint8_t>(255 - index), static_cast<uint8_t>(index)});
  }
  const std::string png = EncodeRgbPng(5, 3, pixels.data());
  const std::string directory = testing::MakeTemporaryDirectory();
  testing::WriteFile(directory + "/picture.png", testing::Bytes(png.begin(), png.end()));
  const std::optional<testing::RgbPicture> decoded = testing::ReadPng(directory + "/picture.png");
  testing::RunShell("rm -rf '" + directory + "'");
  ASSERT_TRUE(decoded.has_value());
  ASSERT_EQ(decoded->width, 5);
  ASSERT_EQ(decoded->height, 3);
  EXPECT_EQ(decoded->pixels, pixels);
}

TEST(TerminalProtocol, TmuxPassthroughDoublesEachEscape) {
  EXPECT_EQ(Passthrough("\033_Gm=0;YWJj\033\\"), "\033Ptmux;\033\033_Gm=0;YWJj\033\033\\\033\\");
  EXPECT_EQ(Passthrough("\033Pq#0~-\033\\"), "\033Ptmux;\033\033Pq#0~-\033\033\\\033\\");
}

TEST(TerminalProtocol, ReadsWhatTerminalsSay) {
  const TerminalAbilities xterm = ParseTerminalAnswers(XtermAnswers);
  EXPECT_TRUE(xterm.answered && xterm.sixel && !xterm.kitty);
  EXPECT_EQ(xterm.name, "XTerm(379)");
  EXPECT_EQ(xterm.colour_registers, 256);
  EXPECT_EQ(xterm.largest_width, 480);
  EXPECT_EQ(xterm.largest_height, 312);
  const TerminalAbilities kitty = ParseTerminalAnswers(KittyAnswers);
  EXPECT_TRUE(kitty.answered && kitty.kitty && !kitty.sixel);
  EXPECT_EQ(kitty.name, "kitty(0.26.5)");
  // An answer cut off in the middle says nothing of what was cut.
  EXPECT_FALSE(ParseTerminalAnswers("\033_Gi=31;OK").kitty);
  EXPECT_FALSE(ParseTerminalAnswers("\033_Gi=32;OK\033\\").kitty);
  EXPECT_TRUE(HoldsDeviceAttributes(KittyAnswers));
  EXPECT_FALSE(HoldsDeviceAttributes("\033_Gi=31;OK\033\\\033[?62;"));
  EXPECT_TRUE(SpeaksIterm("iTerm2 3.5.0"));
  EXPECT_TRUE(SpeaksIterm("WezTerm 20230712-072601-f4abf8fd"));
  EXPECT_FALSE(SpeaksIterm("iTerm"));
  EXPECT_FALSE(SpeaksIterm("XTerm(379)"));
}

TEST(TerminalProtocol, ChoosesTheBestProtocolTheTerminalSpeaks) {
  using Protocol = TerminalProtocol;
  struct Case {
    const char* name;
    const char* own;
    std::optional<std::string> outer;  // inside tmux
    std::optional<Protocol> forced;
    Protocol protocol;
    bool passthrough;
  };
  const Case cases[] = {
      {"kitty", KittyAnswers, std::nullopt, std::nullopt, Protocol::Kitty, false},
      {"WezTerm answers kitty's query", "\033_Gi=31;OK\033\\\033P>|WezTerm 20230712\033\\\033[?65;4;6;18;22c",
       std::nullopt, std::nullopt, Protocol::Kitty, false},
      {"iTerm2", ItermAnswers, std::nullopt, std::nullopt, Protocol::Iterm, false},
      {"xterm -ti vt340", XtermAnswers, std::nullopt, std::nullopt, Protocol::Sixel, false},
      {"a terminal without pictures", "\033[?62;22c", std::nullopt, std::nullopt, Protocol::Blocks, false},
      {"no answer", "", std::nullopt, std::nullopt, Protocol::Blocks, false},
      {"--protocol blocks in kitty", KittyAnswers, std::nullopt, Protocol::Blocks, Protocol::Blocks, false},
      {"--protocol iterm", XtermAnswers, std::nullopt, Protocol::Iterm, Protocol::Iterm, false},
      {"tmux that drops the passthrough", TmuxAnswers, "", std::nullopt, Protocol::Blocks, false},
      {"tmux in xterm", TmuxAnswers, XtermAnswers, std::nullopt, Protocol::Sixel, true},
      {"tmux in kitty", TmuxAnswers, KittyAnswers, std::nullopt, Protocol::Kitty, true},
      {"tmux that shows sixel itself", "\033P>|tmux 3.4\033\\\033[?1;2;4c", "", std::nullopt, Protocol::Sixel, false},
      {"--protocol kitty in tmux", TmuxAnswers, "", Protocol::Kitty, Protocol::Kitty, true},
      {"--protocol blocks in tmux in kitty", TmuxAnswers, KittyAnswers, Protocol::Blocks, Protocol::Blocks, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::optional<TerminalAbilities> outer;
    if (test.outer) outer = ParseTerminalAnswers(*test.outer);
    const TerminalRoute route = ChooseRoute(ParseTerminalAnswers(test.own), outer, test.forced);
    EXPECT_EQ(route.protocol, test.protocol);
    EXPECT_EQ(route.passthrough, test.passthrough);
  }
  // Through tmux the sixel limits are the terminal's outside.
  const TerminalRoute through = ChooseRoute(ParseTerminalAnswers(TmuxAnswers), ParseTerminalAnswers(XtermAnswers), {});
  EXPECT_EQ(through.abilities.colour_registers, 256);
  EXPECT_EQ(ForRoute(through, "\033P"), "\033Ptmux;\033\033P\033\\");
  EXPECT_EQ(ProtocolNamed("iterm"), Protocol::Iterm);
  EXPECT_EQ(ProtocolNamed("Kitty"), std::nullopt);
}

}  // namespace
}  // namespace murv
