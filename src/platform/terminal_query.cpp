#include "platform/terminal_query.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace murv {

namespace {

// Every terminal answers the device attributes at once; one that has not in a second never
// will. Through tmux's passthrough the answer may not come at all (allow-passthrough off).
constexpr std::chrono::milliseconds AnswerWait{1000};
constexpr std::chrono::milliseconds PassthroughWait{500};

bool WriteAll(int descriptor, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(descriptor, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    text.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// Writes the queries and reads until the device attributes came back or the wait is over.
std::string Ask(int descriptor, std::string_view queries, std::chrono::milliseconds wait) {
  std::string answers;
  if (!WriteAll(descriptor, queries)) return answers;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!HoldsDeviceAttributes(answers)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    struct pollfd polled {
      descriptor, POLLIN, 0
    };
    const int ready = poll(&polled, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[512];
    const ssize_t got = read(descriptor, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;
    answers.append(buffer, static_cast<size_t>(got));
  }
  return answers;
}

// The controlling terminal in raw mode for as long as it is asked, then as it was.
class AskedTerminal {
 public:
  AskedTerminal() {
    descriptor_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (descriptor_ < 0) return;
    // A program in the background would be stopped for changing the terminal's mode.
    if (tcgetpgrp(descriptor_) != getpgrp() || tcgetattr(descriptor_, &saved_) != 0) {
      close(descriptor_);
      descriptor_ = -1;
      return;
    }
    struct termios raw = saved_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(descriptor_, TCSANOW, &raw);
  }
  ~AskedTerminal() {
    if (descriptor_ < 0) return;
    tcsetattr(descriptor_, TCSANOW, &saved_);
    close(descriptor_);
  }
  AskedTerminal(const AskedTerminal&) = delete;
  AskedTerminal& operator=(const AskedTerminal&) = delete;
  int Descriptor() const { return descriptor_; }

 private:
  int descriptor_ = -1;
  struct termios saved_ {};
};

}  // namespace

bool InsideTmux() {
  const char* tmux = std::getenv("TMUX");
  return tmux != nullptr && *tmux != '\0';
}

TerminalAnswers AskTerminal(OuterTerminal outer) {
  TerminalAnswers answers;
  AskedTerminal terminal;
  if (terminal.Descriptor() < 0) return answers;
  const bool tmux = InsideTmux();
  answers.own = Ask(terminal.Descriptor(), TerminalQueries(tmux ? KittyQuery::Left : KittyQuery::Asked), AnswerWait);
  // tmux answers the device attributes itself, at once: the terminal outside is asked
  // after that, so that each answer is known to be whose.
  if (tmux && outer == OuterTerminal::Asked) {
    answers.outer = Ask(terminal.Descriptor(), Passthrough(TerminalQueries()), PassthroughWait);
  }
  return answers;
}

namespace {

// The answers of this run, once asked.
std::optional<TerminalAnswers>& AnswersOfThisRun() {
  static std::optional<TerminalAnswers> answers;
  return answers;
}

}  // namespace

TerminalAbilities OwnTerminalAbilities() {
  std::optional<TerminalAnswers>& answers = AnswersOfThisRun();
  if (!answers) answers = AskTerminal(OuterTerminal::Left);
  return ParseTerminalAnswers(answers->own);
}

TerminalRoute TerminalRouteFor(std::optional<TerminalProtocol> forced) {
  // Half blocks need nothing of the terminal.
  if (forced == TerminalProtocol::Blocks) return ChooseRoute({}, std::nullopt, forced);
  std::optional<TerminalAnswers>& answers = AnswersOfThisRun();
  if (!answers || (InsideTmux() && !answers->outer)) answers = AskTerminal(OuterTerminal::Asked);
  std::optional<TerminalAbilities> outer;
  if (answers->outer) outer = ParseTerminalAnswers(*answers->outer);
  return ChooseRoute(ParseTerminalAnswers(answers->own), outer, forced);
}

}  // namespace murv
