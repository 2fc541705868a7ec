#include "platform/terminal_window.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace murv {

namespace {
constexpr int AssumedCellWidth = 10;
constexpr int AssumedCellHeight = 20;
}  // namespace

std::optional<WindowPixels> TerminalWindowPixels() {
  if (isatty(STDOUT_FILENO) == 0) return std::nullopt;
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row < 2) return std::nullopt;
  const bool pixels_known = size.ws_xpixel > 0 && size.ws_ypixel > 0;
  const int cell_width = pixels_known ? size.ws_xpixel / size.ws_col : AssumedCellWidth;
  const int cell_height = pixels_known ? std::max(size.ws_ypixel / size.ws_row, 1) : AssumedCellHeight;
  return WindowPixels{std::max(cell_width * size.ws_col, 1), std::max(cell_height * (size.ws_row - 1), 1)};
}

}  // namespace murv
