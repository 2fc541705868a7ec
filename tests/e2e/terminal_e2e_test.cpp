// The real murv binary on a terminal: a pseudo-terminal with an interactive shell that
// does job control, as a user's terminal has. Ctrl-Z gives the shell its terminal back as
// it was; `fg` takes raw mode again and writes the question being answered once more.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "pcx_fixtures.h"
#include "test_support.h"

namespace murv {
namespace {

class ShellOnATerminal {
 public:
  explicit ShellOnATerminal(const std::string& directory) {
    struct winsize size {};
    size.ws_col = 100;
    size.ws_row = 30;
    child_ = forkpty(&master_, nullptr, nullptr, &size);
    if (child_ == 0) {
      if (chdir(directory.c_str()) != 0) _exit(127);
      const std::string path = std::string(MURV_BINARY_DIR) + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
      setenv("PATH", path.c_str(), 1);
      setenv("PS1", "$ ", 1);
      setenv("TERM", "dumb", 1);
      unsetenv("MURV_ADAPTER");
      unsetenv("MURV_SCREENSHOT");
      execlp("bash", "bash", "--norc", "--noprofile", "-i", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~ShellOnATerminal() {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  bool Started() const { return child_ > 0; }

  void Type(const std::string& keys) {
    ssize_t ignored = write(master_, keys.data(), keys.size());
    (void)ignored;
  }
  // Reads until `text` has appeared since the last call; false after twenty seconds (a
  // machine under load may be slow to start a shell).
  bool WaitFor(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      const size_t found = seen_.find(text);
      if (found != std::string::npos) {
        last_ = seen_.substr(0, found + text.size());
        seen_.erase(0, found + text.size());
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      struct pollfd descriptor {
        master_, POLLIN, 0
      };
      if (poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) return false;
      seen_.append(buffer, static_cast<size_t>(got));
    }
  }
  // What came up to and with the text last waited for.
  const std::string& Last() const { return last_; }
  const std::string& Rest() const { return seen_; }

 private:
  int master_ = -1;
  pid_t child_ = -1;
  std::string seen_;
  std::string last_;
};

TEST(MurvOnATerminal, StopAndContinueLeaveTheTerminalAsEachSideWantsIt) {
  const std::string directory = testing::MakeTemporaryDirectory();
  testing::WriteFile(directory + "/foto.pcx", testing::EightBitPcx(3, 2, {1, 2, 0xC1, 200, 0xC3, 2}).Bytes());
  {
    ShellOnATerminal terminal(directory);
    ASSERT_TRUE(terminal.Started());
    ASSERT_TRUE(terminal.WaitFor("$ ")) << testing::Visible(terminal.Rest());
    terminal.Type("murv foto.pcx\r");
    // The destination question, whatever destinations it lists.
    ASSERT_TRUE(terminal.WaitFor("Bestemming (")) << testing::Visible(terminal.Rest()) << testing::Visible(terminal.Rest());
    ASSERT_TRUE(terminal.WaitFor(") ? ")) << testing::Visible(terminal.Rest());
    const std::string question = "Bestemming (" + terminal.Last();
    terminal.Type("PC");
    ASSERT_TRUE(terminal.WaitFor("PC")) << testing::Visible(terminal.Rest());
    terminal.Type("\x1a");  // Ctrl-Z
    ASSERT_TRUE(terminal.WaitFor("Stopped")) << testing::Visible(terminal.Rest());
    ASSERT_TRUE(terminal.WaitFor("$ ")) << testing::Visible(terminal.Rest());
    // The shell has the terminal as it left it: lines are edited and echoed.
    terminal.Type("stty -a | grep -o -- '-*icanon' | sed 's/^/mode:/'\r");
    ASSERT_TRUE(terminal.WaitFor("\nmode:")) << testing::Visible(terminal.Rest());
    ASSERT_TRUE(terminal.WaitFor("icanon")) << testing::Visible(terminal.Rest());
    EXPECT_EQ(terminal.Last(), "icanon");
    ASSERT_TRUE(terminal.WaitFor("$ ")) << testing::Visible(terminal.Rest());
    terminal.Type("fg\r");
    // The question and what was typed come back on their line...
    ASSERT_TRUE(terminal.WaitFor("\r\x1b[K" + question + "PC")) << testing::Visible(terminal.Rest()) << testing::Visible(terminal.Rest());
    // ...and keys are read at once, without echo by the terminal: a key no answer takes
    // shows nothing.
    terminal.Type("*X");
    ASSERT_TRUE(terminal.WaitFor("X")) << testing::Visible(terminal.Rest());
    EXPECT_EQ(terminal.Last(), "X");
    terminal.Type("\x7f\x7f\x7f" "EINDE\r");
    ASSERT_TRUE(terminal.WaitFor("EINDE")) << testing::Visible(terminal.Rest());
    ASSERT_TRUE(terminal.WaitFor("$ ")) << testing::Visible(terminal.Rest());
    terminal.Type("echo end:$?\r");
    ASSERT_TRUE(terminal.WaitFor("end:0")) << testing::Visible(terminal.Rest()) << testing::Visible(terminal.Rest());
  }
  testing::RunShell("rm -rf '" + directory + "'");
}

// A picture sent to the terminal on standard output is all the terminal gets: no row
// counter lands inside its escape sequence, while a file written from the same terminal
// still shows them.
TEST(MurvOnATerminal, APictureOnTheTerminalIsNotInterruptedByRowCounters) {
  const std::string directory = testing::MakeTemporaryDirectory();
  testing::WriteFile(directory + "/foto.pcx", testing::EightBitPcx(3, 2, {1, 2, 0xC1, 200, 0xC3, 2}).Bytes());
  {
    ShellOnATerminal terminal(directory);
    ASSERT_TRUE(terminal.Started());
    ASSERT_TRUE(terminal.WaitFor("$ ")) << testing::Visible(terminal.Rest());
    terminal.Type("murv -d SIXEL -o - foto.pcx; echo sixel:\"\"done\r");
    ASSERT_TRUE(terminal.WaitFor("sixel:done")) << testing::Visible(terminal.Rest());
    const std::string sixel = terminal.Last();
    EXPECT_NE(sixel.find("\x1bP"), std::string::npos) << testing::Visible(sixel);
    EXPECT_EQ(sixel.find("Bezig met rij"), std::string::npos) << testing::Visible(sixel);
    ASSERT_TRUE(terminal.WaitFor("$ ")) << testing::Visible(terminal.Rest());
    terminal.Type("murv -y -d PCX -o kopie.pcx foto.pcx; echo pcx:\"\"done\r");
    ASSERT_TRUE(terminal.WaitFor("pcx:done")) << testing::Visible(terminal.Rest());
    EXPECT_NE(terminal.Last().find("Bezig met rij"), std::string::npos) << testing::Visible(terminal.Last());
  }
  testing::RunShell("rm -rf '" + directory + "'");
}

}  // namespace
}  // namespace murv
