// Pictures shown among the terminal's own lines (not on the alternate screen): each one
// under the last, or side by side as a contact sheet with each picture's name under it.
// Room is made first (new lines, which scroll the screen), so that a picture never scrolls
// it while it is drawn; the cursor ends on the line below.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/terminal_image.h"
#include "platform/terminal_protocol.h"
#include "platform/terminal_window.h"

namespace murv {

struct SheetLayout {
  TerminalRoute route;
  WindowCells window;
  // The box of one picture, in character cells.
  int tile_columns = 80;
  int tile_rows = 22;
  bool grid = false;
};

// The box of one picture: the cells asked for (0: the window's, less a line for the
// prompt; on a sheet about a quarter of the window's width and a box of 4:3), within the
// window.
SheetLayout LayOutSheet(const TerminalRoute& route, const WindowCells& window, int columns, int rows, bool grid);

class TerminalSheet {
 public:
  // `coder` writes the sixel pictures.
  TerminalSheet(const SheetLayout& layout, std::unique_ptr<TerminalImageCoder> coder);

  const SheetLayout& Layout() const { return layout_; }
  // The box in pixels a picture is fitted into: half blocks show a cell as two pixels, one
  // above the other.
  int BoxWidth() const;
  int BoxHeight() const;
  // The text that shows the picture (no larger than the box) and, on a sheet, its name.
  std::string Place(const ScaledImage& image, std::string_view name);

 private:
  // The picture where the cursor is, the cursor then back where it was saved; `column` is
  // where the picture starts.
  std::string Picture(const ScaledImage& image, int column);

  SheetLayout layout_;
  std::unique_ptr<TerminalImageCoder> coder_;
  int tiles_in_row_ = 0;
};

}  // namespace murv
