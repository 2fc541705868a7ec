#include "platform/terminal_image.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace murv {

namespace {

uint32_t Key(Rgb colour) { return (uint32_t{colour.red} << 16) | (uint32_t{colour.green} << 8) | colour.blue; }

int Distance(Rgb a, Rgb b) {
  int red = a.red - b.red, green = a.green - b.green, blue = a.blue - b.blue;
  return red * red + green * green + blue * blue;
}

// A sixel colour component is a percentage.
int Percent(uint8_t value) { return (value * 100 + 127) / 255; }

void AppendNumber(std::string& text, int number) { text += std::to_string(number); }

// One sixel character repeated `count` times: "!<count><char>" where that is shorter.
void AppendRun(std::string& text, char sixel, int count) {
  if (count >= 4) {
    text += '!';
    AppendNumber(text, count);
    text += sixel;
  } else {
    text.append(static_cast<size_t>(count), sixel);
  }
}

void AppendColour(std::string& text, const char* introducer, Rgb colour) {
  text += introducer;
  AppendNumber(text, colour.red);
  text += ';';
  AppendNumber(text, colour.green);
  text += ';';
  AppendNumber(text, colour.blue);
}

}  // namespace

ScaledImage ScaleToFit(const Frame& frame, int target_width, int target_height) {
  ScaledImage image;
  const int width = frame.width;
  const int height = frame.height;
  const int display_height = frame.display_height > 0 ? frame.display_height : frame.height;
  if (width <= 0 || height <= 0) return image;
  target_width = std::max(target_width, 1);
  target_height = std::max(target_height, 1);
  auto source_row = [&](int display_row) { return static_cast<int>(int64_t{display_row} * height / display_height); };

  if (width <= target_width && display_height <= target_height) {
    image.up = std::max(1, std::min(target_width / width, target_height / display_height));
    image.width = width * image.up;
    image.height = display_height * image.up;
    image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
      const Rgb* row = frame.pixels.data() + static_cast<size_t>(source_row(y / image.up)) * static_cast<size_t>(width);
      Rgb* out = image.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width);
      for (int x = 0; x < image.width; ++x) out[x] = row[x / image.up];
    }
    return image;
  }

  // Too large for the terminal: the smallest whole reduction, each output pixel the
  // average of its block (the last block of a row or column may be partial).
  image.down = std::max((width + target_width - 1) / target_width, (display_height + target_height - 1) / target_height);
  image.width = (width + image.down - 1) / image.down;
  image.height = (display_height + image.down - 1) / image.down;
  image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
  std::vector<int> sums(static_cast<size_t>(image.width) * 4);
  for (int y = 0; y < image.height; ++y) {
    std::fill(sums.begin(), sums.end(), 0);
    for (int display_row = y * image.down; display_row < std::min(display_height, (y + 1) * image.down); ++display_row) {
      const Rgb* row = frame.pixels.data() + static_cast<size_t>(source_row(display_row)) * static_cast<size_t>(width);
      for (int x = 0; x < width; ++x) {
        int* sum = &sums[static_cast<size_t>(x / image.down) * 4];
        sum[0] += row[x].red;
        sum[1] += row[x].green;
        sum[2] += row[x].blue;
        sum[3] += 1;
      }
    }
    Rgb* out = image.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width);
    for (int x = 0; x < image.width; ++x) {
      const int* sum = &sums[static_cast<size_t>(x) * 4];
      if (sum[3] == 0) continue;
      out[x] = {static_cast<uint8_t>(sum[0] / sum[3]), static_cast<uint8_t>(sum[1] / sum[3]),
                static_cast<uint8_t>(sum[2] / sum[3])};
    }
  }
  return image;
}

void OutputRowsOf(const Frame& frame, const ScaledImage& image, int first_row, int last_row, int& first_output,
                  int& last_output) {
  const int64_t height = std::max(frame.height, 1);
  const int64_t display_height = frame.display_height > 0 ? frame.display_height : frame.height;
  // Display rows d show frame row d * height / display_height.
  int64_t first_display = (int64_t{first_row} * display_height + height - 1) / height;
  int64_t last_display = ((int64_t{last_row} + 1) * display_height - 1) / height;
  if (image.up > 1) {
    first_display *= image.up;
    last_display = (last_display + 1) * image.up - 1;
  } else {
    first_display /= image.down;
    last_display /= image.down;
  }
  first_output = static_cast<int>(std::clamp<int64_t>(first_display, 0, std::max(image.height - 1, 0)));
  last_output = static_cast<int>(std::clamp<int64_t>(last_display, 0, std::max(image.height - 1, 0)));
}

std::string EncodeSixel(const ScaledImage& image, int first_row, int end_row, int registers) {
  first_row = std::max(first_row, 0);
  end_row = std::min(end_row, image.height);
  std::string text;
  if (image.width <= 0 || first_row >= end_row) return text;
  registers = std::clamp(registers, 2, 256);
  const size_t width = static_cast<size_t>(image.width);

  // The colours of the rows, the most frequent first; beyond the registers, the nearest.
  std::unordered_map<uint32_t, int> counts;
  for (int y = first_row; y < end_row; ++y) {
    for (size_t x = 0; x < width; ++x) ++counts[Key(image.pixels[static_cast<size_t>(y) * width + x])];
  }
  std::vector<std::pair<uint32_t, int>> by_count(counts.begin(), counts.end());
  std::sort(by_count.begin(), by_count.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  const size_t register_count = std::min(by_count.size(), static_cast<size_t>(registers));
  std::vector<Rgb> palette(register_count);
  std::unordered_map<uint32_t, int> register_of;
  for (size_t index = 0; index < register_count; ++index) {
    uint32_t key = by_count[index].first;
    palette[index] = {static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key)};
    register_of[key] = static_cast<int>(index);
  }
  for (size_t index = register_count; index < by_count.size(); ++index) {
    uint32_t key = by_count[index].first;
    Rgb colour{static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key)};
    int best = 0;
    for (size_t candidate = 1; candidate < register_count; ++candidate) {
      if (Distance(colour, palette[candidate]) < Distance(colour, palette[best])) best = static_cast<int>(candidate);
    }
    register_of[key] = best;
  }

  // DCS P1=0 (aspect from the raster attributes), P2=1 (pixels not drawn stay as they are).
  text += "\033P0;1;0q\"1;1;";
  AppendNumber(text, image.width);
  text += ';';
  AppendNumber(text, end_row - first_row);
  for (size_t index = 0; index < palette.size(); ++index) {
    text += '#';
    AppendNumber(text, static_cast<int>(index));
    AppendColour(text, ";2;", {static_cast<uint8_t>(Percent(palette[index].red)),
                               static_cast<uint8_t>(Percent(palette[index].green)),
                               static_cast<uint8_t>(Percent(palette[index].blue))});
  }

  std::vector<int> registers_of_pixels(width * 6);
  std::vector<uint8_t> bits(palette.size() * width, 0);
  std::vector<bool> present(palette.size(), false);
  std::vector<int> present_list;
  for (int band = first_row; band < end_row; band += 6) {
    present_list.clear();
    for (int row = 0; row < 6 && band + row < end_row; ++row) {
      const Rgb* pixels = image.pixels.data() + static_cast<size_t>(band + row) * width;
      for (size_t x = 0; x < width; ++x) {
        int colour_register = register_of[Key(pixels[x])];
        if (!present[colour_register]) {
          present[colour_register] = true;
          present_list.push_back(colour_register);
        }
        bits[static_cast<size_t>(colour_register) * width + x] |= static_cast<uint8_t>(1 << row);
      }
    }
    std::sort(present_list.begin(), present_list.end());
    for (size_t pass = 0; pass < present_list.size(); ++pass) {
      const int colour_register = present_list[pass];
      uint8_t* row_bits = bits.data() + static_cast<size_t>(colour_register) * width;
      if (pass > 0) text += '$';
      text += '#';
      AppendNumber(text, colour_register);
      size_t end = width;
      while (end > 0 && row_bits[end - 1] == 0) --end;
      size_t x = 0;
      while (x < end) {
        size_t run = 1;
        while (x + run < end && row_bits[x + run] == row_bits[x]) ++run;
        AppendRun(text, static_cast<char>(63 + row_bits[x]), static_cast<int>(run));
        x += run;
      }
      std::fill(row_bits, row_bits + width, 0);
      present[colour_register] = false;
    }
    text += '-';
  }
  text += "\033\\";
  return text;
}

std::string EncodeHalfBlocks(const ScaledImage& image, int first_cell_row, int end_cell_row) {
  std::string text;
  first_cell_row = std::max(first_cell_row, 0);
  end_cell_row = std::min(end_cell_row, (image.height + 1) / 2);
  const size_t width = static_cast<size_t>(image.width);
  for (int cell_row = first_cell_row; cell_row < end_cell_row; ++cell_row) {
    text += "\033[";
    AppendNumber(text, cell_row + 1);
    text += ";1H";
    const Rgb* top = image.pixels.data() + static_cast<size_t>(cell_row) * 2 * width;
    const bool has_bottom = cell_row * 2 + 1 < image.height;
    const Rgb* bottom = has_bottom ? top + width : nullptr;
    bool first = true;
    Rgb foreground, background;
    for (size_t x = 0; x < width; ++x) {
      if (first || !(top[x] == foreground)) {
        foreground = top[x];
        AppendColour(text, "\033[38;2;", foreground);
        text += 'm';
      }
      if (has_bottom && (first || !(bottom[x] == background))) {
        background = bottom[x];
        AppendColour(text, "\033[48;2;", background);
        text += 'm';
      } else if (!has_bottom && first) {
        text += "\033[49m";
      }
      first = false;
      text += "\u2580";  // upper half block: the top pixel in the foreground colour
    }
    text += "\033[0m";
  }
  return text;
}

}  // namespace murv
