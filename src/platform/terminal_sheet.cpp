#include "platform/terminal_sheet.h"

#include <algorithm>

#include "platform/png_snapshot.h"

namespace murv {

namespace {

// The columns between two pictures of a sheet.
constexpr int Gap = 2;

std::string Csi(int count, char final_character) {
  return count > 0 ? "\033[" + std::to_string(count) + final_character : "";
}

// The name as the terminal can show it: control characters as "?", at most `columns`
// characters (a character of several UTF-8 bytes counted once).
std::string ShownName(std::string_view name, int columns) {
  std::string text;
  int shown = 0;
  for (char character : name) {
    const auto byte = static_cast<unsigned char>(character);
    const bool continues = (byte & 0xC0) == 0x80;
    if (!continues && shown == columns) break;
    if (!continues) ++shown;
    text += byte < 0x20 || byte == 0x7F ? '?' : character;
  }
  return text;
}

}  // namespace

SheetLayout LayOutSheet(const TerminalRoute& route, const WindowCells& window, int columns, int rows, bool grid) {
  SheetLayout layout;
  layout.route = route;
  layout.window = window;
  layout.grid = grid;
  // Two lines stay free: the name (or an empty line) and the prompt after the run.
  const int most_rows = std::max(window.rows - 2, 1);
  if (grid) {
    const int default_columns = std::max((window.columns - 3 * Gap) / 4, 8);
    layout.tile_columns = columns > 0 ? columns : default_columns;
    const int four_by_three = layout.tile_columns * window.cell_width * 3 / (4 * std::max(window.cell_height, 1));
    layout.tile_rows = rows > 0 ? rows : std::max(four_by_three, 2);
  } else {
    layout.tile_columns = columns > 0 ? columns : window.columns;
    layout.tile_rows = rows > 0 ? rows : most_rows;
  }
  layout.tile_columns = std::clamp(layout.tile_columns, 1, window.columns);
  layout.tile_rows = std::clamp(layout.tile_rows, 1, most_rows);
  return layout;
}

TerminalSheet::TerminalSheet(const SheetLayout& layout, std::unique_ptr<TerminalImageCoder> coder)
    : layout_(layout), coder_(std::move(coder)) {}

int TerminalSheet::BoxWidth() const {
  if (layout_.route.protocol == TerminalProtocol::Blocks) return layout_.tile_columns;
  int width = layout_.tile_columns * layout_.window.cell_width;
  const int largest = layout_.route.abilities.largest_width;
  if (layout_.route.protocol == TerminalProtocol::Sixel && largest > 0) width = std::min(width, largest);
  return std::max(width, 1);
}

int TerminalSheet::BoxHeight() const {
  if (layout_.route.protocol == TerminalProtocol::Blocks) return layout_.tile_rows * 2;
  int height = layout_.tile_rows * layout_.window.cell_height;
  const int largest = layout_.route.abilities.largest_height;
  if (layout_.route.protocol == TerminalProtocol::Sixel && largest > 0) height = std::min(height, largest);
  return std::max(height, 1);
}

std::string TerminalSheet::Picture(const ScaledImage& image, int column) {
  const TerminalRoute& route = layout_.route;
  const WindowCells& window = layout_.window;
  std::string text = "\0338" + Csi(column, 'C');
  switch (route.protocol) {
    case TerminalProtocol::Blocks:
      for (int row = 0; row * 2 < image.height; ++row) {
        text += "\0338" + Csi(row, 'B') + Csi(column, 'C') + EncodeHalfBlockRow(image, row);
      }
      break;
    case TerminalProtocol::Sixel:
      text += ForRoute(route, coder_->EncodeSixel(image, 0, image.height, route.abilities.colour_registers));
      break;
    case TerminalProtocol::Kitty:
    case TerminalProtocol::Iterm: {
      const std::string png =
          EncodeRgbPng(image.width, image.height, image.pixels.data(), image.alpha.empty() ? nullptr : image.alpha.data());
      if (png.empty()) break;
      if (route.protocol == TerminalProtocol::Kitty) {
        KittyPlacement placement;
        placement.keep_cursor = true;
        text += ForRoute(route, EncodeKitty(png, placement));
      } else {
        text += ForRoute(route, EncodeIterm(png, (image.width + window.cell_width - 1) / window.cell_width,
                                            (image.height + window.cell_height - 1) / window.cell_height));
      }
      break;
    }
  }
  return text + "\0338";
}

std::string TerminalSheet::Place(const ScaledImage& image, std::string_view name) {
  const SheetLayout& layout = layout_;
  std::string text;
  if (!layout.grid) {
    const bool blocks = layout.route.protocol == TerminalProtocol::Blocks;
    const int cell_height = blocks ? 2 : std::max(layout.window.cell_height, 1);
    const int rows = std::max((image.height + cell_height - 1) / cell_height, 1);
    // The picture's rows and one more (a terminal may put the cursor below a sixel
    // picture), made with new lines; the cursor saved where the picture starts.
    text += "\r" + std::string(static_cast<size_t>(rows + 1), '\n') + Csi(rows + 1, 'A') + "\0337";
    text += Picture(image, 0);
    return text + Csi(rows, 'B') + "\r";
  }
  const int per_row = std::max((layout.window.columns + Gap) / (layout.tile_columns + Gap), 1);
  // A row of the sheet: the pictures' rows, their names and a line to spare; an empty line
  // between two rows.
  const int sheet_rows = layout.tile_rows + 2;
  if (tiles_in_row_ == per_row) {
    text += "\n";
    tiles_in_row_ = 0;
  }
  if (tiles_in_row_ == 0) {
    text += "\r" + std::string(static_cast<size_t>(sheet_rows), '\n') + Csi(sheet_rows, 'A') + "\0337";
  }
  const int column = tiles_in_row_ * (layout.tile_columns + Gap);
  text += Picture(image, column);
  text += Csi(layout.tile_rows, 'B') + Csi(column, 'C') + ShownName(name, layout.tile_columns);
  text += "\0338" + Csi(layout.tile_rows + 1, 'B') + "\r";
  ++tiles_in_row_;
  return text;
}

}  // namespace murv
