// The consoles of a real run: a terminal in raw mode, or a byte stream on stdin.
#pragma once

#include <memory>
#include <string>

#include "platform/console.h"

namespace murv {

// Text for stdout, buffered; flushed before every blocking read and at the end. When
// nobody reads stdout any more (EPIPE), the dialog cannot go on: Flush ends the program
// with exit code 1, once; later text is dropped.
class StdoutBuffer {
 public:
  ~StdoutBuffer() { FlushQuietly(); }
  void Append(std::string_view text);
  void Flush();
  // As Flush, but never ends the program (for the ways out).
  void FlushQuietly();
  // Writes the line being written (a question and its answer so far) again, after a stop.
  void WriteCurrentLineAgain();

 private:
  std::string buffer_;
  std::string current_line_;
  bool broken_ = false;
};

// stdin is a pipe or file: each byte is a key; LF and CR are Enter (CR LF counts once).
// Scripted answers are never taken for a key press, so nothing is ever waiting.
class StreamConsole final : public Console {
 public:
  int ReadKey(OnEndOfInput on_end) override;
  bool KeyWaiting() override { return false; }
  void DiscardWaitingKeys() override {}
  void WaitForKey() override {}
  void Write(std::string_view text) override { out_.Append(text); }
  void Flush() override { out_.Flush(); }
  void FlushQuietly() override { out_.FlushQuietly(); }

 private:
  StdoutBuffer out_;
  bool last_was_cr_ = false;
};

// stdin is a terminal: raw mode without echo for the whole run, restored on every way out
// (destructor, and the signal handlers for Ctrl-C and friends).
class TerminalConsole final : public Console {
 public:
  TerminalConsole();
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  int ReadKey(OnEndOfInput on_end) override;
  bool KeyWaiting() override;
  void DiscardWaitingKeys() override;
  void WaitForKey() override;
  void Write(std::string_view text) override { out_.Append(text); }
  void Flush() override { out_.Flush(); }
  void FlushQuietly() override { out_.FlushQuietly(); }
  bool IsTerminal() const override { return stdout_is_terminal_; }
  void OnTerminalEvents(TerminalEventHandler handler) override { event_handler_ = std::move(handler); }

 private:
  // Reads one byte, waiting at most timeout_ms (-1: forever). Returns -1 on time-out.
  int ReadByte(int timeout_ms);
  bool ByteAvailable(int timeout_ms);
  // Reads what the terminal has sent into pending_, taking the focus reports out of it;
  // false when nothing but focus reports came.
  bool TakeInput();
  // After `fg`, a resize or a change of focus: the picture is drawn again, or else the
  // current line.
  void HandleTerminalEvents();

  StdoutBuffer out_;
  std::string pending_;  // bytes read, not yet taken as keys
  bool input_closed_ = false;
  TerminalEvents focus_;  // focus reports not yet handled
  bool stdout_is_terminal_ = false;
  TerminalEventHandler event_handler_;
};

// Restores the terminal from wherever the program is (also from a signal handler).
// Registered text is written to the terminal first, such as leaving the alternate screen.
void SetTerminalRestoreText(const char* text);

std::unique_ptr<Console> MakeSystemConsole();

}  // namespace murv
