// Graphics mode on a real terminal: the alternate screen, showing the emulated screen as
// kitty's or iTerm2's pictures or sixel images where the terminal can show them, else as
// truecolour half-block characters.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/graph.h"
#include "platform/presenter.h"
#include "platform/signals.h"
#include "platform/terminal_image.h"
#include "platform/terminal_protocol.h"

namespace murv {

// `console` is the text console, flushed before graphics output so that the order holds;
// `coder` scales the screen and writes its sixel images; `forced` is the protocol the user
// named (otherwise the terminal's answers choose).
std::unique_ptr<Presenter> MakeTerminalPresenter(Console& console, std::unique_ptr<TerminalImageCoder> coder,
                                                 std::optional<TerminalProtocol> forced = std::nullopt);

// The text console while the graphics screen is on: tests for a key refresh the picture
// (at most about ten times a second, and always before waiting), the bell rings, and other
// text is not written over the picture. Otherwise it passes everything on.
class PresentingConsole final : public Console {
 public:
  explicit PresentingConsole(Console& inner) : inner_(inner) {}
  // The graphics library whose screen is shown; until then everything passes on. From
  // then on a stop and `fg`, or a resize, draw the shown picture again.
  void Attach(GraphicsLibrary& graphics);

  int ReadKey(OnEndOfInput on_end) override {
    if (graphics_ != nullptr) graphics_->Refresh(RefreshPolicy::Now);
    return inner_.ReadKey(on_end);
  }
  bool KeyWaiting() override {
    if (graphics_ != nullptr) {
      // While pixels arrive nothing waits in the terminal, so the events are looked at here.
      const TerminalEvents events = TakeTerminalEvents();
      if (events.resumed || events.resized) Redraw(events);
      graphics_->Refresh(RefreshPolicy::Throttled);
    }
    return inner_.KeyWaiting();
  }
  void DiscardWaitingKeys() override { inner_.DiscardWaitingKeys(); }
  void WaitForKey() override {
    if (graphics_ != nullptr && graphics_->Active()) {
      // A picture nobody can see (stdout is not a terminal) is not waited on.
      if (!graphics_->Presenting()) return;
      graphics_->Refresh(RefreshPolicy::Now);
    }
    inner_.WaitForKey();
  }
  void Write(std::string_view text) override;
  void WriteError(std::string_view text) override;
  void WriteProgress(std::string_view text) override;
  bool ShowsProgress() const override { return !PassesOn() || inner_.ShowsProgress(); }
  void WriteWarning(std::string_view text) override;
  void SetSubject(std::string_view name) override { inner_.SetSubject(name); }
  void Flush() override { inner_.Flush(); }
  void FlushQuietly() override { inner_.FlushQuietly(); }
  bool IsTerminal() const override { return inner_.IsTerminal(); }

 private:
  // True when a picture is shown and was drawn again.
  bool Redraw(TerminalEvents events);
  // Text reaches the inner console unless the picture is shown.
  bool PassesOn() const;

  Console& inner_;
  GraphicsLibrary* graphics_ = nullptr;
};

}  // namespace murv
