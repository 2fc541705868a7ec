#include "formats/pcx/pcx_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "formats/stage.h"

namespace murv {

namespace {

constexpr uint8_t RunMarker = 0xC0;  // 11xxxxxx: low six bits are the count
constexpr int LongestRun = 63;

// The packet of a run of `length` (1 to 63) bytes of `value`, written at `out` without a
// branch on the data: a single byte below the marker stands for itself, any other run
// takes a count byte. Returns the end of what it wrote.
uint8_t* PutPacket(uint8_t* out, uint32_t value, uint32_t length) {
  const uint32_t single = static_cast<uint32_t>(length == 1) & static_cast<uint32_t>(value < RunMarker);
  out[0] = static_cast<uint8_t>(single != 0 ? value : RunMarker + length);
  out[1] = static_cast<uint8_t>(value);
  return out + 2 - single;
}
constexpr uint8_t PaletteMarker = 12;

}  // namespace

void PcxWriter::Open(Writing& context, const OutputSettings& settings, const PictureInfo& picture,
                     const PaletteTable& palette) {
  output_ = &context.output;
  width_ = settings.LastColumn - settings.FirstColumn + 1;
  height_ = settings.LastRow - settings.FirstRow + 1;
  bits_per_pixel_ = picture.UsedColours > 2 ? 8 : 1;
  planes_ = 1;
  bytes_per_line_ = bits_per_pixel_ == 1 ? (width_ + 7) / 8 : width_;
  if (picture.UsedColours > 2 && picture.UsedColours <= 16 && settings.Colours <= 16) {
    bits_per_pixel_ = 1;
    planes_ = 4;
    // Each plane's line as few bytes as hold the row, as for one plane: the format's
    // description asks for an even number, but Pillow takes the planes of a line to lie
    // (width + 7) / 8 bytes apart, and ImageMagick and netpbm follow the header.
    bytes_per_line_ = (width_ + 7) / 8;
    planar_row_.assign(static_cast<size_t>(std::max(width_, 0)), 0);
  }
  const int largest_number = planes_ == 4 ? 15 : 1;
  true_colour_ = settings.PcxTrueColour;
  if (true_colour_) {
    // Three planes of 8 bits, their lines of an even number of bytes, as PCX readers
    // expect of 24-bit files.
    bits_per_pixel_ = 8;
    planes_ = 3;
    bytes_per_line_ = width_ + (width_ & 1);
    rgb_planes_.assign(3 * static_cast<size_t>(bytes_per_line_), 0);
    palette_ = palette;
  }

  // Used colours get new numbers in ascending order. The others follow them, so that the
  // unused colour of a monochrome picture that uses only one (reached through the inverse
  // option) still gets its own value and its own header colour.
  int next_number = 0;
  // The header colours of a 1-bit file, or of a file of four planes.
  std::array<int, 16> colour_with_number{};
  colour_with_number.fill(-1);
  auto give_number = [&](int colour) {
    const int number = std::min(next_number++, largest_number);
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
  if (planes_ == 1 && brightness(colour_with_number[0]) > brightness(colour_with_number[1])) {
    for (uint8_t& number : new_number_) number ^= 1;
    std::swap(colour_with_number[0], colour_with_number[1]);
  }
  // The one colour whose number no other colour has, if there is one: a 1-bit row then
  // gathers eight pixels at once.
  int zeros = 0;
  int last_zero = -1;
  int last_one = -1;
  for (int colour = 0; colour < 256; ++colour) {
    if (new_number_[colour] & 1) {
      last_one = colour;
    } else {
      ++zeros;
      last_zero = colour;
    }
  }
  odd_colour_ = zeros == 1 ? last_zero : zeros == 255 ? last_one : -1;
  odd_number_ = zeros == 1 ? 0 : 1;

  rows_inside_picture_ = RowsInsidePicture(settings, picture);

  WriteHeader(palette, colour_with_number);

  run_count_ = 0;
  run_value_ = 0;
  gathered_byte_ = 0;
  gathered_bits_ = 0;
  row_bits_ = 0;
  row_pixels_ = 0;
  current_row_ = 1;
  rows_started_ = 0;
}

// The 128 bytes of the header; `colour_with_number` names the header's colours of a file of
// 1 bit a plane, in the order of their numbers.
void PcxWriter::WriteHeader(const PaletteTable& palette, const std::array<int, 16>& colour_with_number) {
  OutputStream& output = *output_;
  output.WriteByte(10);  // manufacturer
  output.WriteByte(5);   // version 5: with palette
  output.WriteByte(1);   // run-length encoding
  output.WriteByte(static_cast<uint8_t>(bits_per_pixel_));
  output.WriteWord(0);  // Xmin
  output.WriteWord(0);  // Ymin
  output.WriteWord(width_ - 1);
  output.WriteWord(height_ - 1);
  output.WriteWord(width_);  // horizontal and vertical resolution
  output.WriteWord(height_);
  int header_colours = 0;
  if (bits_per_pixel_ == 1 && !true_colour_) {
    for (int colour : colour_with_number) {
      if (header_colours == (planes_ == 4 ? 16 : 2) || colour < 0) break;
      output.WriteByte(palette[colour].Red);
      output.WriteByte(palette[colour].Green);
      output.WriteByte(palette[colour].Blue);
      ++header_colours;
    }
  }
  for (int filler = header_colours * 3; filler < 48; ++filler) output.WriteByte(0);
  output.WriteByte(0);  // reserved
  output.WriteByte(static_cast<uint8_t>(planes_));
  output.WriteWord(bytes_per_line_);
  for (int filler = 0; filler < 60; ++filler) output.WriteByte(0);
}

void PcxWriter::Pixel(int /*column*/, int row, uint8_t colour) {
  if (row > current_row_) {
    EndRow();
    ++current_row_;
  }
  rows_started_ = current_row_;
  AddPixel(colour);
}

void PcxWriter::StartRow(int row) {
  if (row > current_row_) {
    EndRow();
    ++current_row_;
  }
  rows_started_ = current_row_;
}

void PcxWriter::TrueColourPixels(int /*column*/, int row, const uint8_t* rgb, int count) {
  if (!true_colour_ || count <= 0) return;
  StartRow(row);
  const size_t line = static_cast<size_t>(bytes_per_line_);
  for (int index = 0; index < count && row_pixels_ < width_; ++index, ++row_pixels_) {
    for (size_t plane = 0; plane < 3; ++plane) rgb_planes_[plane * line + row_pixels_] = rgb[3 * index + plane];
  }
}

void PcxWriter::AddRunsInPieces(const uint8_t* bytes, int count) {
  // In pieces that fit the output buffer twice over: a packet takes at most two bytes.
  constexpr int Piece = 4096;
  for (int index = 0; index < count; index += Piece) AddRuns(bytes + index, std::min(Piece, count - index));
}

void PcxWriter::Pixels(int /*column*/, int row, const uint8_t* colours, int count) {
  if (count <= 0) return;
  StartRow(row);
  if (true_colour_) {
    const size_t line = static_cast<size_t>(bytes_per_line_);
    for (int index = 0; index < count && row_pixels_ < width_; ++index, ++row_pixels_) {
      const PaletteEntry& entry = palette_[colours[index]];
      rgb_planes_[row_pixels_] = entry.Red;
      rgb_planes_[line + row_pixels_] = entry.Green;
      rgb_planes_[2 * line + row_pixels_] = entry.Blue;
    }
    return;
  }
  if (planes_ == 4) {
    for (int index = 0; index < count; ++index) AddPixel(colours[index]);
    return;
  }
  if (bits_per_pixel_ != 8) {
    int index = 0;
    // Bit by bit up to a byte's edge, then whole bytes of eight pixels at once.
    while (index < count && gathered_bits_ % 8 != 0) AddPixel(colours[index++]);
    if (count - index >= 8) {
      if (gathered_bits_ == 8) AddToRun(gathered_byte_);
      gathered_byte_ = 0;
      gathered_bits_ = 0;
      uint8_t bytes[128];
      while (count - index >= 8) {
        const int whole = std::min((count - index) / 8, static_cast<int>(sizeof bytes));
        for (int byte = 0; byte < whole; ++byte, index += 8) bytes[byte] = GatherEight(colours + index);
        AddRuns(bytes, whole);
        row_bits_ += 8 * whole;
        row_pixels_ += 8 * whole;
      }
    }
    while (index < count) AddPixel(colours[index++]);
    return;
  }
  row_pixels_ += count;
  AddRunsInPieces(colours, count);
}

uint8_t PcxWriter::GatherEight(const uint8_t* colours) const {
  if constexpr (std::endian::native == std::endian::little) {
    if (odd_colour_ >= 0) {
      // A pixel of the odd colour gives its number, any other the other number: the
      // pixels that differ from it are the bytes that are not 0 once it is taken away.
      constexpr uint64_t Ones = 0x0101010101010101ull;
      uint64_t eight = 0;
      std::memcpy(&eight, colours, sizeof eight);
      const uint64_t differ = eight ^ (Ones * static_cast<uint64_t>(odd_colour_));
      const uint64_t not_zero = (((differ & (Ones * 0x7F)) + Ones * 0x7F) | differ) & (Ones * 0x80);
      const uint64_t bits = (not_zero >> 7) ^ (Ones * odd_number_);
      // Byte k (pixel k) to bit 7 - k of the top byte; no two products meet.
      return static_cast<uint8_t>((bits * 0x8040201008040201ull) >> 56);
    }
  }
  unsigned byte = 0;
  for (int pixel = 0; pixel < 8; ++pixel) byte = byte << 1 | (new_number_[colours[pixel]] & 1u);
  return static_cast<uint8_t>(byte);
}

// The runs of AddToRun for `count` bytes (at most half the output buffer): the run under
// way goes on, and the one at the end stays under way. Eight bytes at a time: the bytes
// that differ from the byte before them begin runs, found all at once, and the packets of
// the runs they end are written without a branch on the data.
void PcxWriter::AddRuns(const uint8_t* bytes, int count) {
  uint8_t* start = output_->Reserve(2 * static_cast<size_t>(count));
  uint8_t* out = start;
  uint32_t value = run_value_;
  uint32_t run = static_cast<uint32_t>(run_count_);  // 1 to 63 after each step
  int index = 0;
  if (run == 0) {  // none under way: the first byte begins one
    value = bytes[0];
    run = 1;
    index = 1;
  }
  auto put = [&out](uint32_t packet_value, uint32_t length) { out = PutPacket(out, packet_value, length); };
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t Ones = 0x0101010101010101ull;
    constexpr uint64_t Low7 = Ones * 0x7F;
    for (; index + 8 <= count; index += 8) {
      uint64_t eight = 0;
      std::memcpy(&eight, bytes + index, sizeof eight);
      // Each byte against the one before it, the first against the run under way: the
      // top bit of each byte that differs.
      const uint64_t differing = eight ^ (eight << 8 | value);
      uint64_t starts = (((differing & Low7) + Low7) | differing) & (Ones * 0x80);
      if (starts == 0) {  // the run goes on through all eight
        run += 8;
        if (run > LongestRun) {
          put(value, LongestRun);
          run -= LongestRun;
        }
        continue;
      }
      // The run under way up to the first byte that begins one: it may pass the longest.
      int begin = std::countr_zero(starts) / 8;
      run += static_cast<uint32_t>(begin);
      if (run > LongestRun) {
        put(value, LongestRun);
        run -= LongestRun;
      }
      put(value, run);
      const uint8_t* const group = bytes + index;
      value = group[begin];
      // Every further run begins and ends among the eight, so it is shorter than eight.
      for (starts &= starts - 1; starts != 0; starts &= starts - 1) {
        const unsigned next = static_cast<unsigned>(std::countr_zero(starts)) / 8;
        put(value, next - static_cast<unsigned>(begin));
        value = group[next];
        begin = static_cast<int>(next);
      }
      run = static_cast<uint32_t>(8 - begin);
    }
  }
  for (; index < count; ++index) {
    if (bytes[index] != value || run == LongestRun) {
      put(value, run);
      value = bytes[index];
      run = 0;
    }
    ++run;
  }
  output_->Commit(static_cast<size_t>(out - start));
  run_value_ = static_cast<uint8_t>(value);
  run_count_ = static_cast<int>(run);
}

void PcxWriter::AddPixel(uint8_t colour) {
  if (planes_ == 4) {
    if (row_pixels_ < width_) planar_row_[static_cast<size_t>(row_pixels_)] = new_number_[colour];
    ++row_pixels_;
    return;
  }
  ++row_pixels_;
  if (bits_per_pixel_ == 8) {
    AddToRun(colour);
  } else {
    AddBit(new_number_[colour]);
  }
}

void PcxWriter::AddToRun(uint8_t byte) { AddRuns(&byte, 1); }

void PcxWriter::WriteRun() {
  if (run_count_ == 0) return;
  uint8_t* const start = output_->Reserve(2);
  output_->Commit(static_cast<size_t>(PutPacket(start, run_value_, static_cast<uint32_t>(run_count_)) - start));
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
  if (true_colour_) {
    // Each plane line is coded on its own; pixels that never came are black.
    for (int plane = 0; plane < 3; ++plane) {
      AddRunsInPieces(rgb_planes_.data() + static_cast<size_t>(plane) * bytes_per_line_, bytes_per_line_);
      WriteRun();
    }
    std::fill(rgb_planes_.begin(), rgb_planes_.end(), 0);
    row_pixels_ = 0;
    return;
  }
  // Pixels the picture does not have (a region past its right edge) are colour 0, so
  // every row is complete.
  while (row_pixels_ < width_) AddPixel(0);
  if (planes_ == 4) {
    EndPlanarRow();
    return;
  }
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

// The row's four planes one after the other, bit 0 of the colour numbers first, each its
// own runs: readers that decode a plane at a time find no run across planes.
void PcxWriter::EndPlanarRow() {
  std::vector<uint8_t> line(static_cast<size_t>(bytes_per_line_));
  for (int plane = 0; plane < planes_; ++plane) {
    std::fill(line.begin(), line.end(), 0);
    for (int column = 0; column < width_; ++column) {
      if ((planar_row_[static_cast<size_t>(column)] >> plane) & 1) {
        line[static_cast<size_t>(column / 8)] |= static_cast<uint8_t>(0x80 >> (column % 8));
      }
    }
    AddRuns(line.data(), bytes_per_line_);
    WriteRun();
  }
  row_pixels_ = 0;
}

void PcxWriter::Finish(const PaletteTable& palette) {
  if (rows_started_ > 0) EndRow();
  const int rows_kept = RowsAfterEarlyStop(rows_started_, rows_inside_picture_);
  if (rows_kept == 0) {
    // A region past the picture's bottom edge gets its missing rows in colour 0.
    for (int row = std::max(rows_started_, 0) + 1; row <= height_; ++row) EndRow();
  } else {
    // Stopped by a key: the header says how many rows there are in Ymax and in the
    // vertical resolution, which holds the height.
    if (rows_started_ == 0) EndRow();
    rows_started_ = rows_kept;
    output_->RewriteWord(10, rows_kept - 1);
    output_->RewriteWord(14, rows_kept);
  }
  if (bits_per_pixel_ == 8 && !true_colour_) {
    output_->WriteByte(PaletteMarker);
    for (int colour = 0; colour < 256; ++colour) {
      output_->WriteByte(palette[colour].Red);
      output_->WriteByte(palette[colour].Green);
      output_->WriteByte(palette[colour].Blue);
    }
  }
}

constexpr DestinationChoice PcxDestination{
    .answer = "PCX",
    .kind = DestinationKind::Pcx,
    .extension = "PCX",
    .takes_colour_count = true,
    .make_writer = [] () -> std::unique_ptr<Writer> { return std::make_unique<PcxWriter>(); },
    .help = "PCX, tot 256 kleuren (--depth 24: elke kleur)",
};

}  // namespace murv
