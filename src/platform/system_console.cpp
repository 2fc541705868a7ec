#include "platform/system_console.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/program_end.h"
#include "platform/signals.h"
#include "platform/write_fully.h"

namespace murv {

namespace {

// The terminal state to restore, and the raw state to take again after a stop. Signal
// handlers need them, so they live here, once.
struct termios saved_terminal;
struct termios raw_terminal;
volatile sig_atomic_t terminal_saved = 0;
const char* volatile restore_text = nullptr;

// Async-signal-safe: also called when a signal ends or stops the program.
void RestoreTerminal() {
  const char* text = restore_text;
  if (text != nullptr) {
    ssize_t ignored = write(STDOUT_FILENO, text, strlen(text));
    (void)ignored;
  }
  if (terminal_saved) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
}

// Async-signal-safe: after `fg`. A program continued in the background leaves the terminal
// alone (setting it would only stop it again).
void TakeTerminalAgain() {
  if (terminal_saved && tcgetpgrp(STDIN_FILENO) == getpgrp()) tcsetattr(STDIN_FILENO, TCSADRAIN, &raw_terminal);
}

// False when stdout is closed for good (EPIPE); other failures drop the text.
bool WriteAll(int fd, const char* data, size_t size) {
  return WriteFully(fd, data, size) || errno != EPIPE;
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
  if (broken_) return;
  buffer_.append(text);
  // The line as it stands on the screen: what came after the last line end or return.
  // (Searched by hand: find_last_of looks for each of its characters at every place.)
  size_t line_start = text.size();
  while (line_start > 0 && text[line_start - 1] != '\r' && text[line_start - 1] != '\n') --line_start;
  if (line_start == 0) {  // no line end or return
    current_line_.append(text);
  } else {
    current_line_.assign(text.substr(line_start));
  }
  if (buffer_.size() >= 65536) Flush();
}

void StdoutBuffer::FlushQuietly() {
  if (buffer_.empty() || broken_) return;
  if (!WriteAll(STDOUT_FILENO, buffer_.data(), buffer_.size())) broken_ = true;
  buffer_.clear();
}

void StdoutBuffer::Flush() {
  if (broken_) return;
  FlushQuietly();
  // Nobody reads the dialog any more: the program cannot go on, and ends the usual way, so
  // that no file is left half-written.
  if (broken_) throw ProgramEnd{1};
}

void StdoutBuffer::WriteCurrentLineAgain() {
  Flush();
  const std::string text = "\r\033[K" + current_line_;
  if (!WriteAll(STDOUT_FILENO, text.data(), text.size())) broken_ = true;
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
    raw_terminal = saved_terminal;
    // No line editing and no echo; Ctrl-C still raises SIGINT and Ctrl-Z SIGTSTP, whose
    // handlers restore the terminal.
    raw_terminal.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
    raw_terminal.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IXON));
    raw_terminal.c_cc[VMIN] = 1;
    raw_terminal.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw_terminal);
  }
  SetTerminalHooks({RestoreTerminal, TakeTerminalAgain});
}

TerminalConsole::~TerminalConsole() {
  out_.FlushQuietly();
  SetTerminalHooks({});
  RestoreTerminal();
  terminal_saved = 0;
  restore_text = nullptr;
}

void TerminalConsole::HandleTerminalEvents() {
  TerminalEvents events = TakeTerminalEvents();
  events.focused = std::exchange(focus_.focused, false);
  events.unfocused = std::exchange(focus_.unfocused, false);
  if (!events.resumed && !events.resized && !events.focused && !events.unfocused) return;
  const bool drawn = event_handler_ && event_handler_(events);
  if (!drawn && events.resumed) out_.WriteCurrentLineAgain();
}

bool TerminalConsole::TakeInput() {
  // Focus reports: CSI I when the terminal (or tmux's pane) gains the focus, CSI O when it
  // loses it. Never keys; a report cut off at the end is completed first.
  constexpr std::string_view FocusIn = "\033[I";
  constexpr std::string_view FocusOut = "\033[O";
  for (int reads = 0; reads < 3; ++reads) {
    char bytes[256];
    const ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      input_closed_ = true;
      return true;
    }
    pending_.append(bytes, static_cast<size_t>(got));
    const std::string_view tail = std::string_view(pending_).substr(pending_.size() - std::min<size_t>(pending_.size(), 2));
    const bool cut_off = tail == "\033" || tail == "\033[" || (tail.size() == 2 && tail[1] == '\033');
    if (!cut_off) break;
    struct pollfd descriptor {
      STDIN_FILENO, POLLIN, 0
    };
    if (poll(&descriptor, 1, 40) <= 0) break;
  }
  for (size_t found = pending_.find("\033["); found != std::string::npos; found = pending_.find("\033[", found)) {
    const std::string_view report = std::string_view(pending_).substr(found, 3);
    if (report == FocusIn || report == FocusOut) {
      (report == FocusIn ? focus_.focused : focus_.unfocused) = true;
      pending_.erase(found, 3);
    } else {
      found += 2;
    }
  }
  return !pending_.empty();
}

bool TerminalConsole::ByteAvailable(int timeout_ms) {
  if (!pending_.empty() || input_closed_) return true;
  struct pollfd descriptor {
    STDIN_FILENO, POLLIN, 0
  };
  // A stop or a resize whose signal lands just before poll starts would interrupt nothing:
  // the flags are looked at before every wait, and a long wait is cut into slices so that
  // such a signal is seen within one slice.
  constexpr int SliceMs = 200;
  for (;;) {
    HandleTerminalEvents();
    const int slice = timeout_ms < 0 || timeout_ms > SliceMs ? SliceMs : timeout_ms;
    const int ready = poll(&descriptor, 1, slice);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    if (ready > 0 && TakeInput()) return true;
    if (timeout_ms >= 0) {
      timeout_ms -= slice;
      if (timeout_ms <= 0) return false;
    }
  }
}

int TerminalConsole::ReadByte(int timeout_ms) {
  if (!pending_.empty()) {
    unsigned char byte = static_cast<unsigned char>(pending_.front());
    pending_.erase(0, 1);
    return byte;
  }
  // Waiting in poll rather than in read, so that a stop or a resize is seen at once.
  if (!ByteAvailable(timeout_ms)) return -1;
  if (pending_.empty()) return -2;  // the terminal went away
  const auto byte = static_cast<unsigned char>(pending_.front());
  pending_.erase(0, 1);
  return byte;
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
