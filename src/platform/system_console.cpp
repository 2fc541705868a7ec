#include "platform/system_console.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/program_end.h"

namespace murv {

namespace {

// The terminal state to restore. Signal handlers need it, so it lives here, once.
struct termios saved_terminal;
volatile sig_atomic_t terminal_saved = 0;
const char* volatile restore_text = nullptr;

void RestoreTerminal() {
  const char* text = restore_text;
  if (text != nullptr) {
    ssize_t ignored = write(STDOUT_FILENO, text, strlen(text));
    (void)ignored;
  }
  if (terminal_saved) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
}

void OnSignal(int signal_number) {
  RestoreTerminal();
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // a closed stdout is not worth dying over
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
}

}  // namespace

void SetTerminalRestoreText(const char* text) { restore_text = text; }

[[noreturn]] void EndOfInputReached(std::string_view message) {
  std::string line = "murv: ";
  line.append(message);
  line += "\n";
  WriteAll(STDERR_FILENO, line.data(), line.size());
  throw ProgramEnd{1};
}

void StdoutBuffer::Append(std::string_view text) {
  buffer_.append(text);
  if (buffer_.size() >= 65536) Flush();
}

void StdoutBuffer::Flush() {
  if (buffer_.empty()) return;
  WriteAll(STDOUT_FILENO, buffer_.data(), buffer_.size());
  buffer_.clear();
}

int StreamConsole::ReadKey(OnEndOfInput on_end) {
  out_.Flush();
  for (;;) {
    unsigned char byte = 0;
    ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (on_end == OnEndOfInput::ActAsEscape) return key::Escape;
      EndOfInputReached("de invoer is op, maar het programma wacht nog op een antwoord");
    }
    const bool after_cr = last_was_cr_;
    last_was_cr_ = byte == '\r';
    if (byte == '\n' && after_cr) continue;
    if (byte == '\n' || byte == '\r') return key::Enter;
    if (byte == 127) return key::Backspace;
    return byte;
  }
}

TerminalConsole::TerminalConsole() {
  stdout_is_terminal_ = isatty(STDOUT_FILENO) != 0;
  if (tcgetattr(STDIN_FILENO, &saved_terminal) == 0) {
    terminal_saved = 1;
    struct termios raw = saved_terminal;
    // No line editing and no echo; Ctrl-C still raises SIGINT, which restores the terminal.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IXON));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
  }
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
}

TerminalConsole::~TerminalConsole() {
  out_.Flush();
  RestoreTerminal();
  terminal_saved = 0;
  restore_text = nullptr;
}

bool TerminalConsole::ByteAvailable(int timeout_ms) {
  if (!pending_.empty()) return true;
  struct pollfd descriptor {
    STDIN_FILENO, POLLIN, 0
  };
  for (;;) {
    int ready = poll(&descriptor, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

int TerminalConsole::ReadByte(int timeout_ms) {
  if (!pending_.empty()) {
    unsigned char byte = static_cast<unsigned char>(pending_.front());
    pending_.erase(0, 1);
    return byte;
  }
  if (timeout_ms >= 0 && !ByteAvailable(timeout_ms)) return -1;
  for (;;) {
    unsigned char byte = 0;
    ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return -2;  // the terminal went away
    return byte;
  }
}

int TerminalConsole::ReadKey(OnEndOfInput on_end) {
  out_.Flush();
  // Bytes of one escape sequence arrive together; a lone ESC is followed by silence.
  constexpr int SequenceTimeoutMs = 40;
  int byte = ReadByte(-1);
  if (byte == -2) {
    if (on_end == OnEndOfInput::ActAsEscape) return key::Escape;
    EndOfInputReached("de terminal is gesloten");
  }
  if (byte == '\r' || byte == '\n') return key::Enter;
  if (byte == 127 || byte == 8) return key::Backspace;
  if (byte != 27) return byte;

  int next = ReadByte(SequenceTimeoutMs);
  if (next < 0) return key::Escape;
  if (next == '[' || next == 'O') {
    // CSI: parameters and intermediates up to a final byte 0x40..0x7E; SS3: one byte.
    if (next == 'O') {
      ReadByte(SequenceTimeoutMs);
      return key::Ignored;
    }
    for (int count = 0; count < 32; ++count) {
      int part = ReadByte(SequenceTimeoutMs);
      if (part < 0 || (part >= 0x40 && part <= 0x7E)) break;
    }
    return key::Ignored;
  }
  // Alt with a key, or ESC ESC: nothing a dialog can use.
  return key::Ignored;
}

bool TerminalConsole::KeyWaiting() { return ByteAvailable(0); }

void TerminalConsole::DiscardWaitingKeys() {
  pending_.clear();
  while (ByteAvailable(0)) {
    if (ReadByte(0) < 0) break;
  }
}

void TerminalConsole::WaitForKey() {
  out_.Flush();
  ByteAvailable(-1);
}

std::unique_ptr<Console> MakeSystemConsole() {
  if (isatty(STDIN_FILENO)) return std::make_unique<TerminalConsole>();
  return std::make_unique<StreamConsole>();
}

}  // namespace murv
