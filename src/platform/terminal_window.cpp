#include "platform/terminal_window.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "platform/terminal_query.h"

namespace murv {

std::optional<WindowCells> TerminalWindowCells() {
  if (isatty(STDOUT_FILENO) == 0) return std::nullopt;
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row < 2) return std::nullopt;
  WindowCells cells;
  cells.columns = size.ws_col;
  cells.rows = size.ws_row;
  cells.pixels_known = size.ws_xpixel > 0 && size.ws_ypixel > 0;
  if (cells.pixels_known) {
    cells.cell_width = std::max(size.ws_xpixel / size.ws_col, 1);
    cells.cell_height = std::max(size.ws_ypixel / size.ws_row, 1);
  }
  return cells;
}

std::optional<WindowPixels> TerminalWindowPixels() {
  const std::optional<WindowCells> cells = TerminalWindowCells();
  if (!cells) return std::nullopt;
  WindowPixels pixels{std::max(cells->cell_width * cells->columns, 1),
                      std::max(cells->cell_height * (cells->rows - 1), 1)};
  // A terminal drops a sixel picture larger than it takes (xterm's default is 1000 x 1000).
  const TerminalAbilities abilities = OwnTerminalAbilities();
  if (abilities.largest_width > 0) pixels.width = std::min(pixels.width, abilities.largest_width);
  if (abilities.largest_height > 0) pixels.height = std::min(pixels.height, abilities.largest_height);
  return pixels;
}

}  // namespace murv
