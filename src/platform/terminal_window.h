// The size of the terminal window standard output shows, for pictures sent there: in
// character cells, and in pixels.
#pragma once

#include <optional>

namespace murv {

struct WindowCells {
  int columns = 80;
  int rows = 24;
  // The pixel size of a cell as the terminal gives it, or a common one (10 x 20).
  int cell_width = 10;
  int cell_height = 20;
  bool pixels_known = false;
};

// Nothing when standard output is no terminal, or one that does not tell its size.
std::optional<WindowCells> TerminalWindowCells();

struct WindowPixels {
  int width = 0;
  int height = 0;
};

// Nothing when standard output is no terminal. The cells' pixels, the last line left out
// so that the picture never scrolls the screen, and no larger than the largest sixel picture
// the terminal says it shows.
std::optional<WindowPixels> TerminalWindowPixels();

}  // namespace murv
