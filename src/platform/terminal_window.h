// The size in pixels of the terminal window standard output shows, for pictures sent there.
#pragma once

#include <optional>

namespace murv {

struct WindowPixels {
  int width = 0;
  int height = 0;
};

// Nothing when standard output is no terminal. The pixel size the terminal gives, or its
// character cells at a common cell size (10 x 20) when it gives none; the last line is left
// out, so that the picture never scrolls the screen.
std::optional<WindowPixels> TerminalWindowPixels();

}  // namespace murv
