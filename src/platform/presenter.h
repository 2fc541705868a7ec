// What puts the emulated screen in front of the user: the terminal presenter (sixel or
// half-block characters on the terminal's alternate screen). Without one, the screen is
// only emulated (stdin or stdout not a terminal, and tests).
#pragma once

#include <vector>

#include "platform/emulated_vga.h"

namespace murv {

// The displayed picture of the mode, and the height a monitor of the time showed it at:
// the modes with tall pixels are stretched to 4:3.
struct Frame {
  int width = 0;
  int height = 0;
  int display_height = 0;
  std::vector<Rgb> pixels;  // width x height, row by row
};

class Presenter {
 public:
  virtual ~Presenter() = default;
  // Graphics mode starts: the alternate screen.
  virtual void Enter() = 0;
  // Draws the rows first_row to last_row (picture rows) of the frame, or more of it.
  virtual void Show(const Frame& frame, int first_row, int last_row) = 0;
  virtual void Bell() = 0;
  // The terminal was given back after a stop, or resized: the next Show draws the whole
  // picture afresh, fitted to the terminal's size, on the alternate screen again.
  virtual void Restore() {}
  // Graphics mode ends: back to the text screen as it was.
  virtual void Leave() = 0;
};

// The height at which a mode's picture is shown: 4:3 for 640 x 200, 640 x 350 and 720 x 348.
int DisplayHeight(int width, int height);

}  // namespace murv
