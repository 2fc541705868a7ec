#include "platform/terminal_presenter.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/system_console.h"
#include "platform/terminal_image.h"
#include "platform/terminal_query.h"
#include "platform/terminal_window.h"

namespace murv {

namespace {

constexpr const char* EnterAlternateScreen = "\033[?1049h\033[?25l\033[40m\033[2J";
constexpr const char* LeaveAlternateScreen = "\033[0m\033[?25h\033[?1049l";
// Inside tmux, pictures sent through its passthrough are unknown to it: when another window
// has been in front, tmux draws the pane's text again and the picture is gone. tmux reports
// the pane's focus (with its focus-events option on), and the picture is drawn again when
// the pane is back in front.
constexpr const char* ReportFocus = "\033[?1004h";
constexpr const char* LeaveAlternateScreenAndFocus = "\033[?1004l\033[0m\033[?25h\033[?1049l";
// The largest sixel image to send a terminal that does not say (xterm's default limit:
// it drops larger images altogether).
constexpr int AssumedLargestImage = 1000;
// A cell size to assume when the terminal does not report its size in pixels.
constexpr int AssumedCellWidth = 10;
constexpr int AssumedCellHeight = 20;

void WriteToTerminal(std::string_view text) {
  const char* data = text.data();
  size_t size = text.size();
  while (size > 0) {
    ssize_t written = write(STDOUT_FILENO, data, size);
    if (written < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
}

class TerminalPresenter final : public Presenter {
 public:
  TerminalPresenter(Console& console, std::unique_ptr<TerminalImageCoder> coder, std::optional<TerminalProtocol> forced)
      : console_(console), coder_(std::move(coder)), forced_(forced) {}

  void Enter() override {
    console_.Flush();
    if (!asked_) {
      route_ = TerminalRouteFor(forced_);
      abilities_ = route_.abilities;
      asked_ = true;
    }
    SetTerminalRestoreText(route_.passthrough ? LeaveAlternateScreenAndFocus : LeaveAlternateScreen);
    WriteToTerminal(EnterAlternateScreen);
    if (route_.passthrough) WriteToTerminal(ReportFocus);
    shown_width_ = 0;
    picture_.Forget();
  }

  void Show(const Frame& frame, int first_row, int last_row) override {
    console_.Flush();
    struct winsize size {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
      size.ws_col = 80;
      size.ws_row = 24;
    }
    const int columns = size.ws_col;
    const int rows = size.ws_row;
    if (route_.protocol == TerminalProtocol::Kitty || route_.protocol == TerminalProtocol::Iterm) {
      ShowPicture(frame);
      return;
    }
    std::string text;
    if (route_.protocol == TerminalProtocol::Sixel) {
      const bool pixels_known = size.ws_xpixel > 0 && size.ws_ypixel > 0;
      const int cell_width = pixels_known ? size.ws_xpixel / columns : AssumedCellWidth;
      const int cell_height = pixels_known ? std::max(size.ws_ypixel / rows, 1) : AssumedCellHeight;
      // The last line stays free, so that the image never scrolls the screen; a terminal
      // ignores images beyond its largest size.
      int target_width = columns * cell_width;
      int target_height = (rows - 1) * cell_height;
      target_width = std::min(target_width, abilities_.largest_width > 0 ? abilities_.largest_width : AssumedLargestImage);
      target_height =
          std::min(target_height, abilities_.largest_height > 0 ? abilities_.largest_height : AssumedLargestImage);
      ScaledImage image = coder_->ScaleToFit(frame, target_width, target_height);
      int first_output = 0;
      int last_output = image.height - 1;
      const bool same_layout = image.width == shown_width_ && image.height == shown_height_;
      if (same_layout && pixels_known) {
        // Only the character rows that changed; the image starts at the top of a row.
        OutputRowsOf(frame, image, first_row, last_row, first_output, last_output);
        first_output -= first_output % cell_height;
      } else if (!same_layout) {
        text += "\033[2J";
      }
      text += "\033[";
      text += std::to_string(first_output / cell_height + 1);
      text += ";1H";
      text += ForRoute(route_, coder_->EncodeSixel(image, first_output, last_output + 1, abilities_.colour_registers));
      shown_width_ = image.width;
      shown_height_ = image.height;
    } else {
      ScaledImage image = coder_->ScaleToFit(frame, columns, rows * 2);
      int first_output = 0;
      int last_output = image.height - 1;
      if (image.width == shown_width_ && image.height == shown_height_) {
        OutputRowsOf(frame, image, first_row, last_row, first_output, last_output);
      } else {
        text += "\033[2J";
      }
      text += EncodeHalfBlocks(image, first_output / 2, last_output / 2 + 1);
      shown_width_ = image.width;
      shown_height_ = image.height;
    }
    WriteToTerminal(text);
  }

  void Bell() override {
    console_.Flush();
    WriteToTerminal("\a");
  }

  void Restore() override {
    console_.Flush();
    WriteToTerminal(EnterAlternateScreen);
    shown_width_ = 0;
    shown_height_ = 0;
    picture_.Forget();
  }

  void Leave() override {
    console_.Flush();
    if (route_.protocol == TerminalProtocol::Kitty) WriteToTerminal(ForRoute(route_, KittyDelete(ShownPicture::KittyImageId)));
    WriteToTerminal(route_.passthrough ? LeaveAlternateScreenAndFocus : LeaveAlternateScreen);
    SetTerminalRestoreText(nullptr);
  }

 private:
  // Kitty's and iTerm2's pictures, fitted to the window; only what changed is sent.
  void ShowPicture(const Frame& frame) {
    const WindowCells window = TerminalWindowCells().value_or(WindowCells{});
    ScaledImage image = coder_->ScaleToFit(frame, window.columns * window.cell_width, (window.rows - 1) * window.cell_height);
    WriteToTerminal(picture_.Update(route_, std::move(image), window.cell_width, window.cell_height));
  }

  Console& console_;
  std::unique_ptr<TerminalImageCoder> coder_;
  std::optional<TerminalProtocol> forced_;
  bool asked_ = false;
  TerminalRoute route_;
  TerminalAbilities abilities_;
  int shown_width_ = 0;
  int shown_height_ = 0;
  ShownPicture picture_;  // kitty's or iTerm2's
};

}  // namespace

std::unique_ptr<Presenter> MakeTerminalPresenter(Console& console, std::unique_ptr<TerminalImageCoder> coder,
                                                 std::optional<TerminalProtocol> forced) {
  return std::make_unique<TerminalPresenter>(console, std::move(coder), forced);
}

void PresentingConsole::Attach(GraphicsLibrary& graphics) {
  graphics_ = &graphics;
  inner_.OnTerminalEvents([this](TerminalEvents events) { return Redraw(events); });
}

bool PresentingConsole::Redraw(TerminalEvents events) {
  // Losing the focus changes nothing: tmux passes nothing on from a pane out of view.
  if (graphics_ == nullptr || !graphics_->Presenting()) return false;
  if (!events.resumed && !events.resized && !events.focused) return false;
  graphics_->Redraw();
  return true;
}

bool PresentingConsole::PassesOn() const { return graphics_ == nullptr || !graphics_->Presenting(); }

void PresentingConsole::WriteError(std::string_view text) {
  if (PassesOn()) {
    inner_.WriteError(text);
  } else {
    Write(text);
  }
}

void PresentingConsole::WriteWarning(std::string_view text) {
  if (PassesOn()) {
    inner_.WriteWarning(text);
  } else {
    Write(text);
  }
}

void PresentingConsole::WriteProgress(std::string_view text) {
  if (PassesOn()) {
    inner_.WriteProgress(text);
  } else {
    Write(text);
  }
}

void PresentingConsole::Write(std::string_view text) {
  if (PassesOn()) {
    inner_.Write(text);
    return;
  }
  // Text that reaches the graphics screen: only the bell is heard.
  if (text.find('\a') != std::string_view::npos) {
    graphics_->Refresh(RefreshPolicy::Now);
    graphics_->Bell();
  }
}

}  // namespace murv
