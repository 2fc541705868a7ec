#include "platform/terminal_image.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/png_snapshot.h"

namespace murv {

namespace {

void AppendNumber(std::string& text, int number) { text += std::to_string(number); }

void AppendColour(std::string& text, const char* introducer, Rgb colour) {
  text += introducer;
  AppendNumber(text, colour.red);
  text += ';';
  AppendNumber(text, colour.green);
  text += ';';
  AppendNumber(text, colour.blue);
}

// The rows [first, end) in which two pictures of the same size differ (first == end: none).
std::pair<int, int> ChangedRows(const std::vector<Rgb>& before, const std::vector<Rgb>& after, int width) {
  const int height = width > 0 ? static_cast<int>(after.size() / size_t(width)) : 0;
  auto row_differs = [&](int row) {
    const auto start = static_cast<std::ptrdiff_t>(size_t(row) * size_t(width));
    return !std::equal(after.begin() + start, after.begin() + start + width, before.begin() + start);
  };
  int first = 0;
  while (first < height && !row_differs(first)) ++first;
  int end = height;
  while (end > first && !row_differs(end - 1)) --end;
  return {first, end};
}

}  // namespace

ScaledImage FitToTerminal(const Frame& frame, int target_width, int target_height) {
  ScaledImage image;
  const int width = frame.width;
  const int height = frame.height;
  const int display_height = frame.display_height > 0 ? frame.display_height : frame.height;
  if (width <= 0 || height <= 0) return image;
  target_width = std::max(target_width, 1);
  target_height = std::max(target_height, 1);
  if (width <= target_width && display_height <= target_height) {
    image.up = std::max(1, std::min(target_width / width, target_height / display_height));
    image.width = width * image.up;
    image.height = display_height * image.up;
    return image;
  }
  // Too large for the terminal: the smallest whole reduction (the last block of a row or
  // column may be partial).
  image.down = std::max((width + target_width - 1) / target_width, (display_height + target_height - 1) / target_height);
  image.width = (width + image.down - 1) / image.down;
  image.height = (display_height + image.down - 1) / image.down;
  return image;
}

int FrameRowOf(const Frame& frame, const ScaledImage& image, int output_row) {
  const int64_t height = std::max(frame.height, 1);
  const int64_t output_height = std::max(image.height, 1);
  return static_cast<int>((2 * int64_t{output_row} + 1) * height / (2 * output_height));
}

void OutputRowsOf(const Frame& frame, const ScaledImage& image, int first_row, int last_row, int& first_output,
                  int& last_output) {
  const int64_t height = std::max(frame.height, 1);
  const int64_t output_height = std::max(image.height, 1);
  int64_t first = 0;
  int64_t last = 0;
  if (image.down == 1) {
    // Output row y shows frame row ((2y + 1) height) / (2 output_height): the rows whose
    // centres fall in the frame rows first_row to last_row.
    const int64_t from = 2 * first_row * output_height - height;
    first = from <= 0 ? 0 : (from + 2 * height - 1) / (2 * height);
    const int64_t to = 2 * (int64_t{last_row} + 1) * output_height - height;
    last = (to + 2 * height - 1) / (2 * height) - 1;
  } else {
    // Reduced: an output row averages the frame rows under it, and a row either side for
    // the rows a block shares.
    first = int64_t{first_row} * output_height / height - 1;
    last = ((int64_t{last_row} + 1) * output_height + height - 1) / height;
  }
  first_output = static_cast<int>(std::clamp<int64_t>(first, 0, std::max(image.height - 1, 0)));
  last_output = static_cast<int>(std::clamp<int64_t>(last, 0, std::max(image.height - 1, 0)));
}

std::string EncodeHalfBlockRow(const ScaledImage& image, int cell_row) {
  std::string text;
  if (cell_row < 0 || cell_row * 2 >= image.height) return text;
  const size_t width = static_cast<size_t>(image.width);
  const size_t top_start = static_cast<size_t>(cell_row) * 2 * width;
  const Rgb* top = image.pixels.data() + top_start;
  const bool has_bottom = cell_row * 2 + 1 < image.height;
  const Rgb* bottom = has_bottom ? top + width : nullptr;
  bool first = true;
  Rgb foreground;
  bool background_set = false;  // false: the terminal's own
  Rgb background;
  for (size_t x = 0; x < width; ++x) {
    const bool top_shown = !image.Transparent(top_start + x);
    const bool bottom_shown = has_bottom && !image.Transparent(top_start + width + x);
    // The upper half block shows the top pixel in the foreground colour, the lower one the
    // bottom pixel; a transparent pixel is the cell's background left as the terminal's.
    const std::optional<Rgb> shown = top_shown ? std::optional<Rgb>(top[x])
                                     : bottom_shown ? std::optional<Rgb>(bottom[x])
                                                    : std::nullopt;
    const bool behind_set = top_shown && bottom_shown;
    const Rgb behind = behind_set ? bottom[x] : Rgb{};
    if (shown && (first || !(*shown == foreground))) {
      foreground = *shown;
      AppendColour(text, "\033[38;2;", foreground);
      text += 'm';
    }
    if (first || behind_set != background_set || !(behind == background)) {
      background_set = behind_set;
      background = behind;
      if (behind_set) {
        AppendColour(text, "\033[48;2;", behind);
        text += 'm';
      } else {
        text += "\033[49m";
      }
    }
    first = false;
    text += top_shown ? "\u2580" : bottom_shown ? "\u2584" : " ";
  }
  text += "\033[0m";
  return text;
}

std::string EncodeHalfBlocks(const ScaledImage& image, int first_cell_row, int end_cell_row) {
  std::string text;
  first_cell_row = std::max(first_cell_row, 0);
  end_cell_row = std::min(end_cell_row, (image.height + 1) / 2);
  for (int cell_row = first_cell_row; cell_row < end_cell_row; ++cell_row) {
    text += "\033[";
    AppendNumber(text, cell_row + 1);
    text += ";1H";
    text += EncodeHalfBlockRow(image, cell_row);
  }
  return text;
}

std::string ShownPicture::Update(const TerminalRoute& route, ScaledImage image, int cell_width, int cell_height) {
  const bool kitty = route.protocol == TerminalProtocol::Kitty;
  const bool same_layout = shown_ && image.width == image_.width && image.height == image_.height;
  std::string text;
  if (same_layout) {
    const auto [first, end] = ChangedRows(image_.pixels, image.pixels, image.width);
    if (first == end) return text;
    if (kitty) {
      const std::string png =
          EncodeRgbPng(image.width, end - first, image.pixels.data() + size_t(first) * size_t(image.width));
      if (png.empty()) return text;
      text = ForRoute(route, EncodeKittyRows(png, KittyImageId, first));
    }
  }
  if (text.empty()) {
    const std::string png = EncodeRgbPng(image.width, image.height, image.pixels.data());
    if (png.empty()) return text;
    if (!same_layout) text += "\033[2J";
    text += "\033[1;1H";
    if (kitty) {
      KittyPlacement placement;
      placement.image_id = KittyImageId;
      placement.keep_cursor = true;
      text += ForRoute(route, EncodeKitty(png, placement));
    } else {
      cell_width = std::max(cell_width, 1);
      cell_height = std::max(cell_height, 1);
      text += ForRoute(route, EncodeIterm(png, (image.width + cell_width - 1) / cell_width,
                                          (image.height + cell_height - 1) / cell_height));
    }
  }
  image_ = std::move(image);
  shown_ = true;
  return text;
}

}  // namespace murv
