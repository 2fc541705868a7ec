// The console of a batch run. It reads no keys: the only key it waits for is the one that
// ends a picture shown on a terminal. Reports go to standard output (or standard error
// when standard output carries the picture, or nowhere when quiet), the row counters only
// to standard error when it is a terminal, messages about what went wrong to standard
// error, each line headed by the name of the file it is about; each warning once.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "platform/console.h"
#include "platform/system_console.h"

namespace murv {

struct BatchChannels {
  bool quiet = false;             // only the messages about what went wrong
  bool output_on_stdout = false;  // standard output carries a picture
  bool progress = false;          // the row counters are shown (standard error is a terminal)
};

class BatchConsole final : public Console {
 public:
  // `keys` is the terminal for waiting while a picture is shown, or nullptr.
  BatchConsole(BatchChannels channels, std::unique_ptr<Console> keys)
      : channels_(channels), keys_(std::move(keys)) {}
  ~BatchConsole() override { FlushQuietly(); }

  // Nothing is asked in a batch run: a question ends the source it belongs to.
  int ReadKey(OnEndOfInput on_end) override;
  bool KeyWaiting() override { return keys_ != nullptr && keys_->KeyWaiting(); }
  void DiscardWaitingKeys() override {
    if (keys_ != nullptr) keys_->DiscardWaitingKeys();
  }
  // The key that ends a picture is taken, so that it does not stop the next one.
  void WaitForKey() override;
  void Write(std::string_view text) override;
  void WriteError(std::string_view text) override;
  // Once per source, and not when quiet.
  void WriteWarning(std::string_view text) override;
  // To standard error, and only when it is a terminal: never carriage returns into a log.
  void WriteProgress(std::string_view text) override;
  bool ShowsProgress() const override { return channels_.progress && !channels_.quiet; }
  void SetSubject(std::string_view name) override {
    subject_ = name;
    warnings_.clear();
  }
  void Flush() override;
  void FlushQuietly() override;
  bool IsTerminal() const override { return keys_ != nullptr && keys_->IsTerminal(); }
  // While a picture is shown, a stop and `fg` or a resize draw it again.
  void OnTerminalEvents(TerminalEventHandler handler) override {
    if (keys_ != nullptr) keys_->OnTerminalEvents(std::move(handler));
  }

 private:
  BatchChannels channels_;
  std::unique_ptr<Console> keys_;
  StdoutBuffer out_;
  std::string subject_;
  std::string error_line_;  // an error line not yet ended
  std::set<std::string, std::less<>> warnings_;  // those given for this source
};

// The console for a batch run: the terminal's keys only when a picture is to be shown on
// one (`for_screen`, and standard input and output are a terminal).
// Conversions side by side show no row counters: the text of each is held until its turn.
std::unique_ptr<Console> MakeBatchConsole(bool quiet, bool output_on_stdout, bool for_screen,
                                          bool side_by_side = false);

}  // namespace murv
