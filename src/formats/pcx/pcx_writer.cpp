#include "formats/pcx/pcx_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "driver/context.h"

namespace murv {

namespace {

constexpr uint8_t RunMarker = 0xC0;  // 11xxxxxx: low six bits are the count
constexpr int LongestRun = 63;
constexpr uint8_t PaletteMarker = 12;

void WriteWord(OutputStream& output, int value) {
  output.WriteByte(static_cast<uint8_t>(value & 0xFF));
  output.WriteByte(static_cast<uint8_t>((value >> 8) & 0xFF));
}

}  // namespace

void PcxWriter::Open(Context& context, const OutputSettings& settings, const PictureInfo& picture,
                     const PaletteTable& palette) {
  output_ = &context.output;
  width_ = settings.LastColumn - settings.FirstColumn + 1;
  height_ = settings.LastRow - settings.FirstRow + 1;
  bits_per_pixel_ = picture.UsedColours > 2 ? 8 : 1;
  bytes_per_line_ = bits_per_pixel_ == 1 ? (width_ + 7) / 8 : width_;

  // Used colours get new numbers in ascending order. The others follow them, so that the
  // unused colour of a monochrome picture that uses only one (reached through the inverse
  // option) still gets its own value and its own header colour.
  int next_number = 0;
  std::array<int, 2> colour_with_number = {-1, -1};  // the header colours of a 1-bit file
  auto give_number = [&](int colour) {
    const int number = std::min(next_number++, 1);
    new_number_[colour] = static_cast<uint8_t>(number);
    if (colour_with_number[number] < 0) colour_with_number[number] = colour;
  };
  for (int colour = 0; colour < 256; ++colour) {
    if (palette[colour].Used) give_number(colour);
  }
  for (int colour = 0; colour < 256; ++colour) {
    if (!palette[colour].Used) give_number(colour);
  }
  // Readers that ignore the header colours of a 1-bit file show 0 black and 1 white: the
  // darker of the two colours is 0 (by the sum of red, green and blue; on a tie the lower
  // colour number), and the header colours follow.
  auto brightness = [&](int colour) {
    return palette[colour].Red + palette[colour].Green + palette[colour].Blue;
  };
  if (brightness(colour_with_number[0]) > brightness(colour_with_number[1])) {
    for (uint8_t& number : new_number_) number ^= 1;
    std::swap(colour_with_number[0], colour_with_number[1]);
  }

  rows_inside_picture_ = RowsInsidePicture(settings, picture);

  OutputStream& output = *output_;
  output.WriteByte(10);  // manufacturer
  output.WriteByte(5);   // version 5: with palette
  output.WriteByte(1);   // run-length encoding
  output.WriteByte(static_cast<uint8_t>(bits_per_pixel_));
  WriteWord(output, 0);  // Xmin
  WriteWord(output, 0);  // Ymin
  WriteWord(output, width_ - 1);
  WriteWord(output, height_ - 1);
  WriteWord(output, width_);  // horizontal and vertical resolution
  WriteWord(output, height_);
  int header_colours = 0;
  if (bits_per_pixel_ == 1) {
    for (int colour : colour_with_number) {
      output.WriteByte(palette[colour].Red);
      output.WriteByte(palette[colour].Green);
      output.WriteByte(palette[colour].Blue);
      ++header_colours;
    }
  }
  for (int filler = header_colours * 3; filler < 48; ++filler) output.WriteByte(0);
  output.WriteByte(0);  // reserved
  output.WriteByte(1);  // planes
  WriteWord(output, bytes_per_line_);
  for (int filler = 0; filler < 60; ++filler) output.WriteByte(0);

  run_count_ = 0;
  run_value_ = 0;
  gathered_byte_ = 0;
  gathered_bits_ = 0;
  row_bits_ = 0;
  row_pixels_ = 0;
  current_row_ = 1;
  rows_started_ = 0;
}

void PcxWriter::Pixel(int /*column*/, int row, uint8_t colour) {
  if (row > current_row_) {
    EndRow();
    ++current_row_;
  }
  rows_started_ = current_row_;
  AddPixel(colour);
}

void PcxWriter::Pixels(int /*column*/, int row, const uint8_t* colours, int count) {
  if (count <= 0) return;
  if (row > current_row_) {
    EndRow();
    ++current_row_;
  }
  rows_started_ = current_row_;
  if (bits_per_pixel_ != 8) {
    int index = 0;
    // Bit by bit up to a byte's edge, then whole bytes of eight pixels at once.
    while (index < count && gathered_bits_ % 8 != 0) AddPixel(colours[index++]);
    if (count - index >= 8) {
      if (gathered_bits_ == 8) AddToRun(gathered_byte_);
      gathered_byte_ = 0;
      gathered_bits_ = 0;
      const int whole = (count - index) / 8 * 8;
      // Eight pixels like the eight before give the same byte (an even area, a pattern).
      uint64_t previous_eight = 0;
      uint8_t previous_byte = 0;
      bool have_previous = false;
      for (const int end = index + whole; index < end; index += 8) {
        const uint8_t* eight = colours + index;
        uint64_t these = 0;
        std::memcpy(&these, eight, sizeof these);
        if (!have_previous || these != previous_eight) {
          previous_byte = static_cast<uint8_t>(
              (new_number_[eight[0]] & 1u) << 7 | (new_number_[eight[1]] & 1u) << 6 |
              (new_number_[eight[2]] & 1u) << 5 | (new_number_[eight[3]] & 1u) << 4 |
              (new_number_[eight[4]] & 1u) << 3 | (new_number_[eight[5]] & 1u) << 2 |
              (new_number_[eight[6]] & 1u) << 1 | (new_number_[eight[7]] & 1u));
          previous_eight = these;
          have_previous = true;
        }
        AddToRun(previous_byte);
      }
      row_bits_ += whole;
      row_pixels_ += whole;
    }
    while (index < count) AddPixel(colours[index++]);
    return;
  }
  row_pixels_ += count;
  // The runs of AddToRun without a branch on the data: each pixel either lengthens the
  // run under way or ends it, and the packet of the run it ends is always stored and
  // kept only when it ends. Eight pixels that lengthen the run by eight, as in an even
  // area, are taken at once. The run at the end stays under way, as in AddToRun.
  uint8_t* start = output_->Reserve(2 * static_cast<size_t>(count));
  uint8_t* out = start;
  uint32_t value = run_value_;
  uint32_t run = static_cast<uint32_t>(run_count_);
  int index = 0;
  if (run == 0) {  // none under way: the first pixel begins one
    value = colours[0];
    run = 1;
    index = 1;
  }
  auto step = [&out, &value, &run](uint32_t colour) {
    const uint32_t ends = static_cast<uint32_t>(colour != value) | static_cast<uint32_t>(run == LongestRun);
    const uint32_t single = static_cast<uint32_t>(run == 1) & static_cast<uint32_t>(value < RunMarker);
    out[0] = static_cast<uint8_t>(single != 0 ? value : RunMarker + run);
    out[1] = static_cast<uint8_t>(value);
    out += (ends << 1) >> single;  // 2 bytes, 1 for a single colour below the marker
    run = ends != 0 ? 1 : run + 1;
    value = colour;
  };
  if constexpr (std::endian::native == std::endian::little) {
    for (; index + 8 <= count; index += 8) {
      uint64_t eight = 0;
      std::memcpy(&eight, colours + index, sizeof eight);
      if (eight == 0x0101010101010101ull * value) {
        // A run that grows past the longest gets its packet of the longest.
        const uint32_t full = static_cast<uint32_t>(run + 8 > LongestRun);
        out[0] = RunMarker + LongestRun;
        out[1] = static_cast<uint8_t>(value);
        out += 2 * full;
        run = run + 8 - LongestRun * full;
        continue;
      }
      for (int pixel = 0; pixel < 8; ++pixel) step(static_cast<uint8_t>(eight >> (8 * pixel)));
    }
  }
  for (; index < count; ++index) step(colours[index]);
  output_->Commit(static_cast<size_t>(out - start));
  run_value_ = static_cast<uint8_t>(value);
  run_count_ = static_cast<int>(run);
}

void PcxWriter::AddPixel(uint8_t colour) {
  ++row_pixels_;
  if (bits_per_pixel_ == 8) {
    AddToRun(colour);
  } else {
    AddBit(new_number_[colour]);
  }
}

void PcxWriter::AddToRun(uint8_t byte) {
  if (byte != run_value_ || run_count_ == LongestRun) WriteRun();
  run_value_ = byte;
  ++run_count_;
}

void PcxWriter::WriteRun() {
  if (run_count_ == 0) return;
  if (run_count_ == 1 && run_value_ < RunMarker) {
    output_->WriteByte(run_value_);
  } else {
    output_->WriteByte(static_cast<uint8_t>(RunMarker + run_count_));
    output_->WriteByte(run_value_);
  }
  run_count_ = 0;
}

void PcxWriter::AddBit(int bit) {
  ++row_bits_;
  if (gathered_bits_ == 8) {
    AddToRun(gathered_byte_);
    gathered_byte_ = 0;
    gathered_bits_ = 0;
  }
  gathered_byte_ = static_cast<uint8_t>((gathered_byte_ << 1) | (bit & 1));
  ++gathered_bits_;
}

void PcxWriter::EndRow() {
  // Pixels the picture does not have (a region past its right edge) are colour 0, so
  // every row is complete.
  while (row_pixels_ < width_) AddPixel(0);
  if (bits_per_pixel_ == 1) {
    while (row_bits_ < bytes_per_line_ * 8) AddBit(0);
    if (gathered_bits_ > 0) AddToRun(gathered_byte_);
    gathered_byte_ = 0;
    gathered_bits_ = 0;
    row_bits_ = 0;
  }
  WriteRun();
  row_pixels_ = 0;
}

void PcxWriter::Finish(const PaletteTable& palette) {
  if (rows_started_ > 0) EndRow();
  // A region past the picture's bottom edge gets its missing rows in colour 0.
  if (rows_started_ >= rows_inside_picture_) {
    for (int row = std::max(rows_started_, 0) + 1; row <= height_; ++row) EndRow();
  } else {
    // A conversion stopped by a key keeps the rows it has, at least one, and its header
    // says how many: Ymax and the vertical resolution, which holds the height.
    if (rows_started_ == 0) {
      EndRow();
      rows_started_ = 1;
    }
    const uint8_t height[] = {static_cast<uint8_t>((rows_started_ - 1) & 0xFF),
                              static_cast<uint8_t>((rows_started_ - 1) >> 8)};
    output_->Rewrite(10, height, 2);
    const uint8_t resolution[] = {static_cast<uint8_t>(rows_started_ & 0xFF),
                                  static_cast<uint8_t>(rows_started_ >> 8)};
    output_->Rewrite(14, resolution, 2);
  }
  if (bits_per_pixel_ == 8) {
    output_->WriteByte(PaletteMarker);
    for (int colour = 0; colour < 256; ++colour) {
      output_->WriteByte(palette[colour].Red);
      output_->WriteByte(palette[colour].Green);
      output_->WriteByte(palette[colour].Blue);
    }
  }
}

}  // namespace murv
