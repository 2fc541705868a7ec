// The console seam: single keys without echo, a test for a waiting key, and text out.
// Three implementations: the terminal, a byte stream (stdin is a pipe or file) and a
// scripted one for tests.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace murv {

namespace key {
constexpr int Backspace = 8;
constexpr int Enter = 13;
constexpr int Escape = 27;
// Arrow, function and other special keys: one key that every dialog ignores.
constexpr int Ignored = 0x100;
}  // namespace key

// What a blocking read does when the input has run out (a stream or a script).
enum class OnEndOfInput {
  ActAsEscape,  // ESC ends the dialog that reads here
  EndProgram,   // the dialog would ask forever: end with exit code 1 and a message
};

class Console {
 public:
  virtual ~Console() = default;
  // Blocks for one key; Enter is 13, Backspace 8, ESC 27.
  virtual int ReadKey(OnEndOfInput on_end) = 0;
  // A key press is waiting; it is not consumed.
  virtual bool KeyWaiting() = 0;
  virtual void DiscardWaitingKeys() = 0;
  // Waits until a key is waiting, without reading it.
  virtual void WaitForKey() = 0;
  virtual void Write(std::string_view text) = 0;
  // Messages about what went wrong. In the dialog they are text like any other; a batch run
  // sends them to standard error.
  virtual void WriteError(std::string_view text) { Write(text); }
  // Warnings: what was wrong but did not stop the picture. In the dialog they are text like
  // any other; a batch run prints each once, and none when quiet.
  virtual void WriteWarning(std::string_view text) { WriteError(text); }
  // The row counters and the word that ends them. In the dialog they are text like any
  // other; a batch run shows them only on a terminal.
  virtual void WriteProgress(std::string_view text) { Write(text); }
  // Whether WriteProgress shows anything: where it does not, the row loops do not make the
  // counters at all (a batch run off the terminal, thousands of rows a picture).
  virtual bool ShowsProgress() const { return true; }
  // The file the messages that follow are about ("" for none); a batch run names it in
  // front of each message.
  virtual void SetSubject(std::string_view /*name*/) {}
  virtual void Flush() {}
  // As Flush, on the way out: never ends the program.
  virtual void FlushQuietly() { Flush(); }
  // Whether the text console is a real terminal (graphics can be shown there).
  virtual bool IsTerminal() const { return false; }
  // On a terminal: called while the program waits for a key when it was continued after a
  // stop, the terminal was resized, or its focus changed. The handler returns true when it drew the picture
  // again; otherwise the console writes its current line again after a stop.
  struct TerminalEvents {
    bool resumed = false;  // continued after a stop (Ctrl-Z, then fg)
    bool resized = false;
    // The terminal's focus reports (on where the program asked for them): inside tmux, its
    // pane was shown again (another window was in front), or left.
    bool focused = false;
    bool unfocused = false;
  };
  using TerminalEventHandler = std::function<bool(TerminalEvents)>;
  virtual void OnTerminalEvents(TerminalEventHandler /*handler*/) {}
};

// The stops and resizes since the last look (see TakeResumed and TakeResized), each taken
// once, for the consoles that redraw after them.
Console::TerminalEvents TakeTerminalEvents();

// Ends the program because the answer stream is exhausted where no answer can end the dialog.
[[noreturn]] void EndOfInputReached(std::string_view where_written_to_stderr);

// Keys typed in advance, as from a pipe: none of them is ever a waiting key press.
// Key presses that arrive during decoding are scheduled by poll count.
class ScriptedConsole final : public Console {
 public:
  explicit ScriptedConsole(std::string keys = {}) : keys_(keys.begin(), keys.end()) {}

  // After `polls` further calls of KeyWaiting, a key press is waiting.
  void PressKeyAfterPolls(int polls, int key_code = ' ') {
    press_after_polls_ = polls;
    pressed_key_ = key_code;
  }
  void AddKeys(std::string_view keys) { keys_.insert(keys_.end(), keys.begin(), keys.end()); }

  int ReadKey(OnEndOfInput on_end) override;
  bool KeyWaiting() override;
  void DiscardWaitingKeys() override;
  void WaitForKey() override {}
  void Write(std::string_view text) override { transcript_.append(text); }

  const std::string& Transcript() const { return transcript_; }
  void ClearTranscript() { transcript_.clear(); }
  int KeyPolls() const { return polls_; }

 private:
  std::deque<char> keys_;
  std::string transcript_;
  int press_after_polls_ = -1;
  int pressed_key_ = 0;
  bool key_pressed_ = false;
  int polls_ = 0;
};

}  // namespace murv
