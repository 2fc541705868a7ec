// The file this writes:
//
//   ESC P 0;0;9q "1;1;width;height CR LF     P3 = 9: the tightest horizontal grid
//   #n;2;r;g;b CR LF                          one per colour (percent), colour devices only
//   #n ... $ CR LF                            one pass per colour present in the band
//   - CR LF                                   the end of each band of six lines
//   ESC \                                     the string terminator
//
// In a pass every character is 63 plus the weights (1, 2, 4, 8, 16, 32 from the top line
// down) of the band's lines that hold the pass's colour in that column; runs of two or
// more equal characters are written as ! count character.
#include "formats/sixel/sixel_writer.h"

#include <algorithm>

#include "driver/context.h"

namespace murv {

namespace {

constexpr uint8_t Escape = 27;
constexpr uint8_t EmptySixel = '?';  // 63: no bit set

}  // namespace

void SixelWriter::Open(Context& context, const OutputSettings& settings, const PictureInfo& picture,
                       const PaletteTable& palette) {
  output_ = &context.output;
  palette_ = palette;
  device_ = settings.SixelDevice;
  horizontal_ = std::max<int>(settings.HorizontalMagnification, 1);
  vertical_ = std::max<int>(settings.VerticalMagnification, 1);
  const int region_width = settings.LastColumn - settings.FirstColumn + 1;
  const int region_height = settings.LastRow - settings.FirstRow + 1;
  width_ = std::clamp(horizontal_ * region_width, 0, LineCells);
  band_first_line_ = 1;
  next_output_line_ = 1;
  last_source_row_ = 1;

  OutputStream& output = *output_;
  output.WriteByte(Escape);
  output.WriteText("P0;0;9q\"1;1;");
  WriteNumber(width_);
  output.WriteByte(';');
  WriteNumber(vertical_ * region_height);
  output.WriteText("\r\n");

  // The colours the pixels can have: the inverse option swaps 0 with 1, 2 with 3 and so on.
  std::array<bool, 256> present{};
  const int swap = settings.Inverse ? 1 : 0;
  for (int colour = 0; colour < 256; ++colour) present[colour] = palette[colour ^ swap].Used;

  skipped_colour_ = NoColour;
  monochrome_ = false;
  if (device_ == SixelDevice::La75 || device_ == SixelDevice::Ln03) {
    MonochromeSetUp(present);
  } else {
    ColourSetUp(picture, present);
  }
  line_.fill(fill_colour_);
  for (auto& band_line : band_) band_line.fill(fill_colour_);
}

void SixelWriter::ColourSetUp(const PictureInfo& picture, const std::array<bool, 256>& present) {
  int next_number = 0;
  bool have_white = false;
  for (int colour = 0; colour < 256; ++colour) {
    if (!present[colour]) continue;
    const PaletteEntry& entry = palette_[colour];
    colour_map_[colour] = static_cast<uint8_t>(next_number);
    if (entry.Red == 255 && entry.Green == 255 && entry.Blue == 255) {
      fill_colour_ = static_cast<uint8_t>(next_number);
      have_white = true;
    }
    WriteColourDefinition(entry, next_number);
    ++next_number;
  }
  if (!have_white) {
    if (next_number >= 255 || picture.UsedColours >= 255) {
      // No sixel number is left for a white of its own.
      fill_colour_ = 0;
    } else {
      // White for the cells no pixel reaches, under the first number no colour has.
      palette_[255] = {255, 255, 255, true, false};
      fill_colour_ = static_cast<uint8_t>(next_number);
      WriteColourDefinition(palette_[255], next_number);
    }
  }
  // Colours no pixel should have (colour 0 of a sixel picture's unset bits, when the
  // picture never selects it) take the fill.
  for (int colour = 0; colour < 256; ++colour) {
    if (!present[colour]) colour_map_[colour] = fill_colour_;
  }
}

void SixelWriter::MonochromeSetUp(const std::array<bool, 256>& present) {
  // The two colours of the picture: normally 0 and 1. A two-colour picture with other
  // numbers uses those, in ascending order, filled up with 0 and 1.
  std::array<int, 2> pair{};
  int found = 0;
  for (int colour = 0; colour < 256 && found < 2; ++colour) {
    if (present[colour]) pair[found++] = colour;
  }
  for (int candidate = 0; candidate < 2 && found < 2; ++candidate) {
    if (found == 0 || pair[0] != candidate) pair[found++] = candidate;
  }
  if (pair[0] > pair[1]) std::swap(pair[0], pair[1]);
  const PaletteEntry& first = palette_[pair[0]];
  const PaletteEntry& second = palette_[pair[1]];
  const int first_sum = first.Red + first.Green + first.Blue;
  const int second_sum = second.Red + second.Green + second.Blue;
  // The sixel bits mark the brighter colour, the second on a tie.
  skipped_colour_ = first_sum > second_sum ? 1 : 0;
  monochrome_ = true;
  fill_colour_ = static_cast<uint8_t>(skipped_colour_);
  colour_map_.fill(fill_colour_);
  colour_map_[pair[0]] = 0;
  colour_map_[pair[1]] = 1;
}

void SixelWriter::WriteColourDefinition(const PaletteEntry& entry, int number) {
  OutputStream& output = *output_;
  output.WriteByte('#');
  WriteNumber(number);
  output.WriteText(";2");
  for (int value : {entry.Red, entry.Green, entry.Blue}) {
    // value * 100 / 255 to the nearest integer, halves up.
    int percent = (value * 200 + 255) / 510;
    // The LJ250 prints light: its percentages are raised towards 100.
    if (device_ == SixelDevice::Lj250 && percent > 0) percent += (100 - percent) / 5 + 3;
    output.WriteByte(';');
    WriteNumber(std::min(percent, 100));
  }
  output.WriteText("\r\n");
}

void SixelWriter::Pixel(int column, int row, uint8_t colour) {
  if (row > last_source_row_) {
    last_source_row_ = row;
    for (int copy = 0; copy < vertical_; ++copy) CommitLine();
    std::fill(line_.begin(), line_.begin() + width_, fill_colour_);
  }
  const int first = horizontal_ * (column - 1);
  if (first < 0 || first >= width_) return;
  const int last = std::min(first + horizontal_, width_);
  std::fill(line_.begin() + first, line_.begin() + last, colour_map_[colour]);
}

void SixelWriter::Pixels(int column, int row, const uint8_t* colours, int count) {
  if (count <= 0) return;
  Pixel(column, row, colours[0]);  // starts the row if it is a new one
  const int end = std::min(count, (width_ + horizontal_ - 1) / horizontal_ - (column - 1));
  if (horizontal_ == 1) {
    for (int index = 1; index < end; ++index) line_[column - 1 + index] = colour_map_[colours[index]];
    return;
  }
  for (int index = 1; index < end; ++index) {
    const int first = horizontal_ * (column - 1 + index);
    const int last = std::min(first + horizontal_, width_);
    std::fill(line_.begin() + first, line_.begin() + last, colour_map_[colours[index]]);
  }
}

void SixelWriter::CommitLine() {
  if (next_output_line_ > band_first_line_ + BandLines - 1) WriteBand();
  band_[next_output_line_ - band_first_line_] = line_;
  ++next_output_line_;
}

void SixelWriter::WriteBand() {
  // Each colour's sixels, and the columns they span: outside that span a pass holds only
  // "?", so it is scanned only inside. Every line of sixels_ is all 0 between bands.
  std::array<int, 256> first{};
  std::array<int, 256> last{};
  first.fill(LineCells);
  last.fill(-1);
  for (int line = 0; line < BandLines; ++line) {
    const uint8_t weight = static_cast<uint8_t>(1 << line);
    const auto& band_line = band_[line];
    for (int column = 0; column < width_; ++column) {
      const uint8_t colour = band_line[column];
      sixels_[colour][column] |= weight;
      first[colour] = std::min(first[colour], column);
      last[colour] = std::max(last[colour], column);
    }
  }
  for (int colour = 0; colour < 256; ++colour) {
    if (last[colour] < 0) continue;
    if (colour != skipped_colour_) {
      WritePass(colour, sixels_[colour].data(), first[colour], last[colour]);
    }
  }
  // Back to all 0: only the cells the band touched.
  for (const auto& band_line : band_) {
    for (int column = 0; column < width_; ++column) sixels_[band_line[column]][column] = 0;
  }
  output_->WriteText("-\r\n");
  band_first_line_ += BandLines;
  for (auto& band_line : band_) band_line.fill(fill_colour_);
}

void SixelWriter::WriteRun(uint8_t bits, int length) {
  if (length <= 0) return;
  OutputStream& output = *output_;
  const uint8_t character = static_cast<uint8_t>(EmptySixel + bits);
  if (length == 1) {
    output.WriteByte(character);
  } else {
    output.WriteByte('!');
    WriteNumber(length);
    output.WriteByte(character);
  }
}

void SixelWriter::WritePass(int colour, const uint8_t* sixels, int first, int last) {
  OutputStream& output = *output_;
  if (!monochrome_) {
    output.WriteByte('#');
    WriteNumber(colour);
  }
  // Runs of equal characters from left to right; the columns before `first` and after
  // `last` are blank, and join the runs next to them when those are blank too.
  int run_length = first;
  uint8_t run_bits = 0;
  for (int column = first; column <= last; ++column) {
    const uint8_t bits = sixels[column];
    if (bits == run_bits) {
      ++run_length;
      continue;
    }
    WriteRun(run_bits, run_length);
    run_bits = bits;
    run_length = 1;
  }
  if (run_bits == 0) {
    run_length += width_ - 1 - last;
  } else {
    WriteRun(run_bits, run_length);
    run_bits = 0;
    run_length = width_ - 1 - last;
  }
  WriteRun(run_bits, run_length);
  output.WriteText("$\r\n");
}

void SixelWriter::WriteNumber(int value) {
  char digits[12];
  int count = 0;
  unsigned rest = static_cast<unsigned>(std::max(value, 0));
  do {
    digits[count++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  while (count > 0) output_->WriteByte(static_cast<uint8_t>(digits[--count]));
}

void SixelWriter::Finish(const PaletteTable& /*palette*/) {
  for (int copy = 0; copy < vertical_; ++copy) CommitLine();
  WriteBand();
  output_->WriteByte(Escape);
  output_->WriteByte('\\');
}

}  // namespace murv
