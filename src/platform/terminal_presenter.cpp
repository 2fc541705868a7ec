#include "platform/terminal_presenter.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <vector>

#include "platform/system_console.h"
#include "platform/terminal_image.h"

namespace murv {

namespace {

constexpr const char* EnterAlternateScreen = "\033[?1049h\033[?25l\033[40m\033[2J";
constexpr const char* LeaveAlternateScreen = "\033[0m\033[?25h\033[?1049l";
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

std::vector<int> Numbers(std::string_view parameters) {
  std::vector<int> numbers;
  size_t start = 0;
  while (start <= parameters.size()) {
    size_t end = parameters.find(';', start);
    if (end == std::string_view::npos) end = parameters.size();
    int value = 0;
    std::from_chars(parameters.data() + start, parameters.data() + end, value);
    numbers.push_back(value);
    start = end + 1;
  }
  return numbers;
}

// Asks the graphics attributes (set 256 colour registers, then read them; the largest sixel
// image) and the primary device attributes. Every terminal answers the last, so its answer
// ends the wait.
std::string AskTerminal() {
  WriteToTerminal("\033[?1;3;256S\033[?1;1S\033[?2;1S\033[c");
  std::string answers;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    struct pollfd descriptor {
      STDIN_FILENO, POLLIN, 0
    };
    int ready = poll(&descriptor, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[256];
    ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0) break;
    answers.append(buffer, static_cast<size_t>(got));
    // The device attributes answer: ESC [ ? ... c
    size_t start = answers.find("\033[?");
    bool done = false;
    while (start != std::string::npos) {
      size_t end = answers.find_first_not_of("0123456789;", start + 3);
      if (end != std::string::npos && answers[end] == 'c') done = true;
      start = answers.find("\033[?", start + 3);
    }
    if (done) break;
  }
  return answers;
}

class TerminalPresenter final : public Presenter {
 public:
  TerminalPresenter(Console& console, std::unique_ptr<TerminalImageCoder> coder)
      : console_(console), coder_(std::move(coder)) {}

  void Enter() override {
    console_.Flush();
    if (!asked_) {
      abilities_ = ParseTerminalAnswers(AskTerminal());
      asked_ = true;
    }
    SetTerminalRestoreText(LeaveAlternateScreen);
    WriteToTerminal(EnterAlternateScreen);
    shown_width_ = 0;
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
    std::string text;
    if (abilities_.sixel) {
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
      text += coder_->EncodeSixel(image, first_output, last_output + 1, abilities_.colour_registers);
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
  }

  void Leave() override {
    console_.Flush();
    WriteToTerminal(LeaveAlternateScreen);
    SetTerminalRestoreText(nullptr);
  }

 private:
  Console& console_;
  std::unique_ptr<TerminalImageCoder> coder_;
  bool asked_ = false;
  TerminalAbilities abilities_;
  int shown_width_ = 0;
  int shown_height_ = 0;
};

}  // namespace

TerminalAbilities ParseTerminalAnswers(std::string_view answers) {
  TerminalAbilities abilities;
  size_t start = answers.find("\033[?");
  while (start != std::string_view::npos) {
    size_t end = answers.find_first_not_of("0123456789;", start + 3);
    if (end == std::string_view::npos) break;
    std::vector<int> numbers = Numbers(answers.substr(start + 3, end - start - 3));
    if (answers[end] == 'c') {
      // The first number is the terminal's class; the attributes follow.
      abilities.sixel = std::find(numbers.begin() + 1, numbers.end(), 4) != numbers.end();
    } else if (answers[end] == 'S' && numbers.size() >= 3 && numbers[0] == 1 && numbers[1] == 0) {
      abilities.colour_registers = std::max(numbers[2], 2);
    } else if (answers[end] == 'S' && numbers.size() >= 4 && numbers[0] == 2 && numbers[1] == 0) {
      abilities.largest_width = numbers[2];
      abilities.largest_height = numbers[3];
    }
    start = answers.find("\033[?", end);
  }
  return abilities;
}

std::unique_ptr<Presenter> MakeTerminalPresenter(Console& console, std::unique_ptr<TerminalImageCoder> coder) {
  return std::make_unique<TerminalPresenter>(console, std::move(coder));
}

void PresentingConsole::Attach(GraphicsLibrary& graphics) {
  graphics_ = &graphics;
  inner_.OnTerminalEvents([this](TerminalEvents events) { return Redraw(events); });
}

bool PresentingConsole::Redraw(TerminalEvents /*events*/) {
  if (graphics_ == nullptr || !graphics_->Presenting()) return false;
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
