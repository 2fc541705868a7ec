// The real murv binary on a pseudo-terminal that answers the program's queries as a given
// terminal does (kitty, xterm, iTerm2, tmux with the terminal outside it, or none): the
// protocol the pictures come in follows from the answers.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "pcx_fixtures.h"
#include "test_support.h"

namespace murv {
namespace {

constexpr const char* KittyAnswers = "\033_Gi=31;OK\033\\\033P>|kitty(0.26.5)\033\\\033[?62;c";
constexpr const char* XtermAnswers =
    "\033P>|XTerm(379)\033\\\033[?1;0;256S\033[?2;0;480;312S\033[?63;1;2;4;6;9;15;16;22;28c";
constexpr const char* ItermAnswers = "\033P>|iTerm2 3.5.0\033\\\033[?62;4c";
constexpr const char* TmuxAnswers = "\033P>|tmux 3.3a\033\\\033[?1;2c";

struct TerminalRun {
  std::string output;
  int exit_code = -1;
};

// murv with `arguments` on a terminal of 100 x 30 cells of 10 x 20 pixels: each device
// attributes query it writes gets the next of `answers` (none left: no answer); a key is
// typed once the output holds `then_type_after`. With `reports`, those are sent when the
// output first holds it, and the key is typed when it holds it once more.
TerminalRun OnATerminal(const std::string& directory, const std::vector<std::string>& arguments,
                const std::vector<std::string>& answers, bool inside_tmux = false,
                const std::string& then_type_after = "", const std::string& reports = "") {
  struct winsize size {};
  size.ws_col = 100;
  size.ws_row = 30;
  size.ws_xpixel = 1000;
  size.ws_ypixel = 600;
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child == 0) {
    if (chdir(directory.c_str()) != 0) _exit(127);
    if (inside_tmux) {
      setenv("TMUX", "/tmp/tmux-0/default,1,0", 1);
    } else {
      unsetenv("TMUX");
    }
    setenv("TERM", "xterm-256color", 1);
    std::vector<std::string> words = {std::string(MURV_BINARY_DIR) + "/murv"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  TerminalRun run;
  if (child < 0) return run;
  size_t answered = 0;
  size_t queries_seen = 0;
  bool typed = false;
  bool reported = false;
  size_t reported_at = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    struct pollfd descriptor {
      master, POLLIN, 0
    };
    if (poll(&descriptor, 1, 100) > 0) {
      char buffer[65536];
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) break;  // the program ended and closed the terminal
      run.output.append(buffer, static_cast<size_t>(got));
    }
    for (size_t found = run.output.find("\033[c", queries_seen); found != std::string::npos;
         found = run.output.find("\033[c", queries_seen)) {
      queries_seen = found + 3;
      if (answered < answers.size()) {
        const std::string& answer = answers[answered++];
        ssize_t ignored = write(master, answer.data(), answer.size());
        (void)ignored;
      }
    }
    const size_t seen = then_type_after.empty() ? std::string::npos : run.output.find(then_type_after);
    if (!reported && !reports.empty() && seen != std::string::npos) {
      reported = true;
      reported_at = seen + then_type_after.size();
      ssize_t ignored = write(master, reports.data(), reports.size());
      (void)ignored;
    }
    if (!typed && seen != std::string::npos &&
        (reports.empty() || run.output.find(then_type_after, reported_at) != std::string::npos)) {
      typed = true;
      ssize_t ignored = write(master, "x", 1);
      (void)ignored;
    }
  }
  int status = 0;
  if (waitpid(child, &status, WNOHANG) == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  close(master);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class TerminalProtocols : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = testing::MakeTemporaryDirectory();
    testing::WriteFile(directory_ + "/foto.pcx", testing::EightBitPcx(3, 2, {1, 2, 0xC1, 200, 0xC3, 2}).Bytes());
    testing::WriteFile(directory_ + "/tweede.pcx", testing::EightBitPcx(3, 2, {5, 6, 0xC1, 7, 0xC3, 8}).Bytes());
    // 800 x 600 of colour 1: each row twelve runs of 63 and one of 44.
    std::vector<uint8_t> rows;
    for (int row = 0; row < 600; ++row) {
      for (int run = 0; run < 12; ++run) rows.insert(rows.end(), {0xFF, 1});
      rows.insert(rows.end(), {0xC0 | 44, 1});
    }
    testing::WriteFile(directory_ + "/groot.pcx", testing::EightBitPcx(800, 600, rows).Bytes());
  }
  void TearDown() override { testing::RunShell("rm -rf '" + directory_ + "'"); }
  std::string directory_;
};

// The base64 of a PNG file starts with that of its signature.
constexpr const char* PngInBase64 = "iVBORw0KGgo";

TEST_F(TerminalProtocols, TermShowsEachPictureInTheProtocolTheTerminalAnswersFor) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> answers;
    bool inside_tmux;
    std::string expected;  // the start of the picture
    std::string absent;
  };
  const std::string kitty = std::string("\033_Ga=T,f=100,q=2,C=1,m=");
  const Case cases[] = {
      {"kitty", {"-d", "TERM", "foto.pcx"}, {KittyAnswers}, false, kitty, "\033P"},
      {"xterm -ti vt340", {"-d", "TERM", "foto.pcx"}, {XtermAnswers}, false, "\033P0;0;9q", "\033_G"},
      {"iTerm2", {"-d", "TERM", "foto.pcx"}, {ItermAnswers}, false, "\033]1337;File=inline=1;size=", "\033_G"},
      {"no answer", {"-d", "TERM", "foto.pcx"}, {}, false, "\033[38;2;", "\033_G"},
      {"--protocol blocks in kitty", {"-d", "TERM", "--protocol", "blocks", "foto.pcx"}, {KittyAnswers}, false,
       "\u2580", "\033_G"},
      {"tmux in kitty", {"-d", "TERM", "foto.pcx"}, {TmuxAnswers, KittyAnswers}, true,
       "\033Ptmux;\033\033_Ga=T,f=100,q=2,C=1,m=", "\033_Gi=31"},
      {"tmux that drops the passthrough", {"-d", "TERM", "foto.pcx"}, {TmuxAnswers}, true, "\u2580", "\033_Ga"},
      // The window is 1000 x 580 pixels (the last line left free), the largest sixel picture
      // xterm takes 480 x 312: an 800 x 600 picture becomes 416 x 312.
      {"-d SIXEL -o - within the largest sixel picture", {"-d", "SIXEL", "-o", "-", "groot.pcx"}, {XtermAnswers},
       false, "\033P0;0;9q\"1;1;416;312", "\033_G"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const TerminalRun run = OnATerminal(directory_, test.arguments, test.answers, test.inside_tmux);
    EXPECT_EQ(run.exit_code, 0) << testing::Visible(run.output);
    const size_t picture = run.output.find(test.expected);
    ASSERT_NE(picture, std::string::npos) << testing::Visible(run.output);
    EXPECT_EQ(run.output.find(test.absent, picture), std::string::npos) << testing::Visible(run.output);
    if (test.expected.find("1337") != std::string::npos || test.expected.find("f=100") != std::string::npos) {
      EXPECT_NE(run.output.find(PngInBase64, picture), std::string::npos) << testing::Visible(run.output);
    }
    // Nothing but the picture: no report.
    if (test.arguments[1] == "TERM") {
      EXPECT_EQ(run.output.find("kolommen"), std::string::npos) << testing::Visible(run.output);
    }
  }
}

TEST_F(TerminalProtocols, AGridPutsTheNamesUnderThePictures) {
  const TerminalRun run = OnATerminal(directory_, {"-d", "TERM", "--grid", "--cells", "20x5", "foto.pcx", "tweede.pcx"},
                              {XtermAnswers});
  EXPECT_EQ(run.exit_code, 0) << testing::Visible(run.output);
  const size_t first = run.output.find("\033P0;0;9q");
  const size_t first_name = run.output.find("foto.pcx", first);
  const size_t second = run.output.find("\033P0;0;9q", first_name);
  ASSERT_NE(second, std::string::npos) << testing::Visible(run.output);
  // The second picture beside the first: 20 columns and a gap of 2 to the right.
  EXPECT_NE(run.output.find("\0338\033[22C\033P", first_name), std::string::npos) << testing::Visible(run.output);
  EXPECT_NE(run.output.find("tweede.pcx", second), std::string::npos) << testing::Visible(run.output);
}

TEST_F(TerminalProtocols, TheScreenShowsKittysPictureInKitty) {
  const TerminalRun run = OnATerminal(directory_, {"-d", "SCHERM", "foto.pcx"}, {KittyAnswers}, false, "m=0;");
  EXPECT_EQ(run.exit_code, 0) << testing::Visible(run.output);
  const size_t picture = run.output.find("\033_Ga=T,f=100,q=2,i=7001,C=1,m=");
  ASSERT_NE(picture, std::string::npos) << testing::Visible(run.output);
  EXPECT_NE(run.output.find(PngInBase64, picture), std::string::npos);
  // Graphics mode left: the picture taken away with the alternate screen.
  EXPECT_NE(run.output.find("\033_Ga=d,d=I,q=2,i=7001\033\\", picture), std::string::npos) << testing::Visible(run.output);
}

// Transparent pixels stay transparent where the protocol carries them: kitty's and
// iTerm2's PNG keep their alpha, a sixel leaves them undrawn (background select 1), half
// blocks leave the cell's background the terminal's own; --background puts them on it.
TEST_F(TerminalProtocols, TermKeepsTransparencyWhereTheProtocolCarriesIt) {
  if (!testing::HaveTool("convert") || !testing::HaveTool("base64")) GTEST_SKIP() << "ImageMagick is not installed";
  auto shell = [&](const std::string& command, std::string* output = nullptr) {
    return testing::RunShell("cd '" + directory_ + "' && " + command, output);
  };
  // 20 x 12: the left half transparent, the right half red.
  ASSERT_EQ(shell("convert -size 20x12 xc:none -fill 'rgb(255,0,0)' -draw 'rectangle 10,0 19,11' RGBA.png"), 0);
  // The PNG a kitty or iTerm2 picture carries, and the "r,g,b,a" of its pixel x of row 1.
  auto carried_pixel = [&](const std::string& output, const std::string& x) {
    std::string base64;
    const size_t iterm = output.find("preserveAspectRatio=1:");
    if (iterm != std::string::npos) {
      base64 = output.substr(iterm + 22, output.find('\a', iterm) - iterm - 22);
    }
    for (size_t start = output.find("\033_G"); iterm == std::string::npos && start != std::string::npos;
         start = output.find("\033_G", start + 3)) {
      const size_t data = output.find(';', start) + 1;
      base64 += output.substr(data, output.find("\033\\", data) - data);
    }
    testing::WriteFile(directory_ + "/carried.b64", testing::Bytes(base64.begin(), base64.end()));
    const std::string at = "p{" + x + ",1}";
    std::string pixel;
    shell("base64 -d carried.b64 > carried.png && convert carried.png -format '%[fx:int(255*" + at +
              ".r+.5)],%[fx:int(255*" + at + ".g+.5)],%[fx:int(255*" + at + ".b+.5)],%[fx:int(255*" + at + ".a+.5)]' info:",
          &pixel);
    return pixel;
  };
  struct Case {
    std::vector<std::string> options;
    const char* left;   // kitty/iTerm2: the left pixel read back; sixel, blocks: text that must be there
    const char* right;  // the same for the right half
  };
  // Fitted to the window (80 x 24 cells of 10 x 20 pixels when nobody answers), or to
  // --cells; with --size 20x12 at its own size (half blocks: 20 cells of 6 lines).
  const Case cases[] = {
      {{"--protocol", "kitty"}, "0,0,0,0", "255,0,0,255"},
      {{"--protocol", "sixel"}, "\033P0;1;9q", "#"},
      {{"--protocol", "blocks", "--cells", "10x3"}, "\033[49m     \033[38;2;255;0;0m", "\u2580\033[0m"},
      {{"--protocol", "kitty", "--size", "20x12"}, "0,0,0,0", "255,0,0,255"},
      {{"--protocol", "iterm", "--size", "20x12"}, "0,0,0,0", "255,0,0,255"},
      {{"--protocol", "kitty", "--size", "20x12", "--background", "#0000ff"}, "0,0,255,255", "255,0,0,255"},
      {{"--protocol", "sixel", "--size", "20x12"}, "\033P0;1;9q", "#"},
      {{"--protocol", "sixel", "--size", "20x12", "--background", "#0000ff"}, "\033P0;0;9q", "#"},
      // A row of cells: ten of the terminal's background, then ten red ones.
      {{"--protocol", "blocks", "--size", "20x12"}, "\033[49m          \033[38;2;255;0;0m\033[48;2;255;0;0m\u2580",
       "\u2580\033[0m"},
      {{"--protocol", "blocks", "--size", "20x12", "--background", "#0000ff"},
       "\033[38;2;0;0;255m\033[48;2;0;0;255m\u2580", "\033[38;2;255;0;0m\033[48;2;255;0;0m\u2580"},
  };
  for (const Case& test : cases) {
    std::string label;
    for (const std::string& option : test.options) label += " " + option;
    SCOPED_TRACE(label);
    std::vector<std::string> arguments = {"-d", "TERM"};
    arguments.insert(arguments.end(), test.options.begin(), test.options.end());
    arguments.push_back("RGBA.png");
    const testing::BinaryRun run = testing::RunMurvWithoutInput(directory_, arguments);
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    const std::string& output = run.stdout_text;
    if (output.find("\033_G") != std::string::npos || output.find("1337;") != std::string::npos) {
      // Fitted to the box: the picture is larger, its halves as they were.
      EXPECT_EQ(carried_pixel(output, "1"), test.left);
      EXPECT_EQ(carried_pixel(output, "w-2"), test.right);
    } else {
      EXPECT_NE(output.find(test.left), std::string::npos) << testing::Visible(output);
      EXPECT_NE(output.find(test.right), std::string::npos) << testing::Visible(output);
    }
  }
  // A half transparent pixel keeps its alpha, at the picture's own size too.
  ASSERT_EQ(shell("convert RGBA.png -fill 'rgba(0,0,255,0.5)' -draw 'rectangle 0,0 4,11' -define png:color-type=6 "
                  "HALF.png"),
            0);
  const testing::BinaryRun half =
      testing::RunMurvWithoutInput(directory_, {"-d", "TERM", "--protocol", "kitty", "--size", "20x12", "HALF.png"});
  ASSERT_EQ(half.exit_code, 0) << half.stderr_text;
  EXPECT_EQ(carried_pixel(half.stdout_text, "1"), "0,0,255,127");
}

// Inside tmux, a picture sent through the passthrough is gone when another window was in
// front: the screen asks for tmux's focus reports and draws the picture again when the
// pane is back. The reports are no keys: the picture stays until one is typed.
TEST_F(TerminalProtocols, TheScreenInsideTmuxDrawsThePictureAgainWhenThePaneIsBack) {
  const std::string picture = "\033Ptmux;\033\033P";
  const TerminalRun run = OnATerminal(directory_, {"-d", "SCHERM", "foto.pcx"}, {TmuxAnswers, XtermAnswers}, true,
                                      picture, "\033[O\033[I");
  EXPECT_EQ(run.exit_code, 0) << testing::Visible(run.output);
  const size_t asked = run.output.find("\033[?1004h");
  ASSERT_NE(asked, std::string::npos) << testing::Visible(run.output);
  const size_t first = run.output.find(picture, asked);
  ASSERT_NE(first, std::string::npos) << testing::Visible(run.output);
  const size_t again = run.output.find(picture, first + 1);
  ASSERT_NE(again, std::string::npos) << testing::Visible(run.output);
  // Drawn afresh on a cleared screen; the reports asked off when the screen is left.
  EXPECT_NE(run.output.rfind("\033[2J", again), std::string::npos);
  EXPECT_NE(run.output.find("\033[?1004l", again), std::string::npos) << testing::Visible(run.output);
}

}  // namespace
}  // namespace murv
