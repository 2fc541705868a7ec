#include "platform/batch_console.h"

#include <unistd.h>

#include "platform/write_fully.h"

namespace murv {

namespace {

// A failure drops the text: there is nowhere left to report it.
void WriteToStandardError(std::string_view text) {
  WriteFully(STDERR_FILENO, text.data(), text.size());
}

}  // namespace

int BatchConsole::ReadKey(OnEndOfInput /*on_end*/) {
  Flush();
  EndOfInputReached("een vraag zonder antwoord op de commando regel");
}

void BatchConsole::WaitForKey() {
  if (keys_ == nullptr) return;
  Flush();
  keys_->WaitForKey();
  keys_->DiscardWaitingKeys();
}

void BatchConsole::Write(std::string_view text) {
  if (channels_.quiet) return;
  if (channels_.output_on_stdout) {
    WriteToStandardError(text);
  } else if (keys_ != nullptr) {
    keys_->Write(text);
  } else {
    out_.Append(text);
  }
}

void BatchConsole::WriteProgress(std::string_view text) {
  if (!channels_.progress || channels_.quiet) return;
  Flush();
  WriteToStandardError(text);
}

void BatchConsole::WriteWarning(std::string_view text) {
  if (channels_.quiet) return;
  // The analysis pass and the conversion read the same bytes and find the same faults.
  if (!warnings_.insert(std::string(text)).second) return;
  WriteError(text);
}

void BatchConsole::WriteError(std::string_view text) {
  Flush();
  error_line_.append(text);
  size_t end = 0;
  while ((end = error_line_.find('\n')) != std::string::npos) {
    const std::string line = error_line_.substr(0, end);
    error_line_.erase(0, end + 1);
    // The empty lines that set a message apart on the screen say nothing here.
    if (line.empty()) continue;
    WriteToStandardError((subject_.empty() ? "" : subject_ + ": ") + line + "\n");
  }
}

void BatchConsole::Flush() {
  out_.Flush();
  if (keys_ != nullptr) keys_->Flush();
}

void BatchConsole::FlushQuietly() {
  out_.FlushQuietly();
  if (keys_ != nullptr) keys_->FlushQuietly();
}

std::unique_ptr<Console> MakeBatchConsole(bool quiet, bool output_on_stdout, bool for_screen,
                                          bool side_by_side) {
  BatchChannels channels;
  channels.quiet = quiet;
  channels.output_on_stdout = output_on_stdout;
  // A picture sent to the terminal on standard output takes every byte the terminal gets:
  // a row counter on the same terminal would land inside its escape sequence.
  const bool picture_on_terminal = output_on_stdout && isatty(STDOUT_FILENO) != 0;
  channels.progress = !side_by_side && !picture_on_terminal && isatty(STDERR_FILENO) != 0;
  std::unique_ptr<Console> keys;
  if (for_screen && isatty(STDIN_FILENO) != 0 && isatty(STDOUT_FILENO) != 0) keys = MakeSystemConsole();
  return std::make_unique<BatchConsole>(channels, std::move(keys));
}

}  // namespace murv
