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
#include <bit>
#include <cstring>
#include <string>
#include <string_view>

#include "formats/stage.h"

namespace murv {

namespace {

constexpr uint8_t Escape = 27;
// What follows the escape at the start: the sixel introducer and the raster attributes up
// to the width. Background select 1 (the second parameter) leaves the pixels no sixel sets
// as the terminal had them: a transparent picture's.
constexpr std::string_view RasterStart = "P0;0;9q\"1;1;";
constexpr std::string_view TransparentRasterStart = "P0;1;9q\"1;1;";
static_assert(RasterStart.size() == TransparentRasterStart.size());
constexpr uint8_t EmptySixel = '?';  // 63: no bit set
// A run of `length` equal characters, written at `out`: the character itself once, or "!",
// the count and the character. Returns the end of what it wrote.
uint8_t* PutRun(uint8_t* out, uint8_t bits, int length) {
  const uint8_t character = static_cast<uint8_t>(EmptySixel + bits);
  if (length == 1) {
    *out = character;
    return out + 1;
  }
  *out++ = '!';
  if (length >= 10000) {
    const std::string digits = std::to_string(length);
    std::memcpy(out, digits.data(), digits.size());
    out += digits.size();
    *out = character;
    return out + 1;
  }
  if (length >= 1000) *out++ = static_cast<uint8_t>('0' + length / 1000);
  if (length >= 100) *out++ = static_cast<uint8_t>('0' + length / 100 % 10);
  if (length >= 10) *out++ = static_cast<uint8_t>('0' + length / 10 % 10);
  *out++ = static_cast<uint8_t>('0' + length % 10);
  *out = character;
  return out + 1;
}

// Columns are grouped in 64 blocks for a colour's blocks mask: bit b is set when the
// colour occurs in columns `block_columns` b to `block_columns` (b + 1) - 1 of the band; a
// line of 1024 cells has blocks of 16.
static_assert(SixelWriter::LineCells / 64 == 16);

// Where the run of `bits` that goes on at `column` of a colour's line of sixels ends. The
// runs are measured eight columns at a time; blanks also skip the blocks the colour does
// not occur in (a colour holds few of a band's columns, so its blank runs are long). The
// cells past the picture's width are blank.
int RunEnd(const uint8_t* line, int cells, int block_columns, uint64_t blocks, int column,
           uint8_t bits) {
  if constexpr (std::endian::native == std::endian::little) {
    const uint64_t eight_of_them = 0x0101010101010101ull * bits;
    while (column + 8 <= cells) {
      if (bits == 0) {
        const uint64_t ahead = blocks >> (column / block_columns);  // bit 0: this block
        if (ahead == 0) return cells;
        if ((ahead & 1) == 0) {
          column = (column / block_columns + std::countr_zero(ahead)) * block_columns;
          continue;
        }
      }
      uint64_t eight = 0;
      std::memcpy(&eight, line + column, 8);
      // The first cell that differs is the lowest byte that differs.
      if (const uint64_t differing = eight ^ eight_of_them; differing != 0) {
        return column + std::countr_zero(differing) / 8;
      }
      column += 8;
    }
  }
  while (column < cells && line[column] == bits) ++column;
  return column;
}

}  // namespace

void SixelWriter::Open(Writing& context, const OutputSettings& settings, const PictureInfo& picture,
                       const PaletteTable& palette) {
  Open(context.output, settings, picture, palette, context.Ask().TransparencyKeptFor() == DestinationKind::Sixel);
}

void SixelWriter::Open(OutputStream& output_stream, const OutputSettings& settings, const PictureInfo& picture,
                       const PaletteTable& palette, bool leave_transparent_out) {
  leaves_transparent_out_ = leave_transparent_out;
  output_ = &output_stream;
  palette_ = palette;
  device_ = settings.SixelDevice;
  horizontal_ = std::max<int>(settings.HorizontalMagnification, 1);
  vertical_ = std::max<int>(settings.VerticalMagnification, 1);
  const int region_width = settings.LastColumn - settings.FirstColumn + 1;
  const int region_height = settings.LastRow - settings.FirstRow + 1;
  width_ = std::max(horizontal_ * region_width, 0);
  cells_ = (std::max(width_, 1) + LineCells - 1) / LineCells * LineCells;
  block_columns_ = cells_ / 64;
  sixel_stride_ = (std::max(width_, 1) + 15) / 16 * 16;
  line_.assign(static_cast<size_t>(cells_), 0);
  for (std::vector<uint8_t>& band_line : band_) band_line.assign(static_cast<size_t>(cells_), 0);
  sixels_.clear();
  band_first_line_ = 1;
  next_output_line_ = 1;
  last_source_row_ = 1;

  // A colour device leaves the transparent pixels of a batch run that keeps them out.
  const bool colour_device = device_ != SixelDevice::La75 && device_ != SixelDevice::Ln03;
  const int transparent = colour_device && !settings.Inverse && leaves_transparent_out_ ? picture.TransparentColour : -1;
  OutputStream& output = *output_;
  output.WriteByte(Escape);
  output.WriteText(transparent >= 0 ? TransparentRasterStart : RasterStart);
  WriteNumber(width_);
  output.WriteByte(';');
  WriteNumber(vertical_ * region_height);
  output.WriteText("\r\n");
  // Where the declared height stands: after the escape, the characters up to the width,
  // the width and its separator.
  height_offset_ = 1 + static_cast<int>(RasterStart.size()) +
                   static_cast<int>(std::to_string(width_).size()) + 1;
  height_digits_ = static_cast<int>(std::to_string(std::max(vertical_ * region_height, 0)).size());
  rows_inside_picture_ = RowsInsidePicture(settings, picture);
  rows_received_ = 0;

  // The colours the pixels can have: the inverse option swaps 0 with 1, 2 with 3 and so on.
  std::array<bool, 256> present{};
  const int swap = settings.Inverse ? 1 : 0;
  for (int colour = 0; colour < 256; ++colour) present[colour] = palette[colour ^ swap].Used;

  skipped_colour_ = NoColour;
  monochrome_ = false;
  if (!colour_device) {
    MonochromeSetUp(present);
  } else {
    ColourSetUp(picture, present, transparent);
  }
  std::fill(line_.begin(), line_.end(), fill_colour_);
  // The sixel colours a cell can hold, in ascending order, when they are few.
  std::array<bool, 256> possible{};
  for (uint8_t number : colour_map_) possible[number] = true;
  possible[fill_colour_] = true;
  few_colours_.clear();
  for (int number = 0; number < 256; ++number) {
    if (possible[number]) few_colours_.push_back(static_cast<uint8_t>(number));
  }
  if (few_colours_.size() > FewColours) few_colours_.clear();
  for (auto& band_line : band_) std::fill(band_line.begin(), band_line.end(), fill_colour_);
  colours_kept_ = 0;
  while (colours_kept_ < 256 && colour_map_[colours_kept_] == colours_kept_) ++colours_kept_;
}

void SixelWriter::ColourSetUp(const PictureInfo& picture, const std::array<bool, 256>& present, int transparent) {
  int next_number = 0;
  bool have_white = false;
  if (transparent >= 0) {
    // The transparent pixels and the cells past the picture are sixel colour 0, whose
    // passes are never written: a terminal leaves them as they were, and a decoder that
    // paints the background in colour 0 paints it in the background colour.
    WriteColourDefinition(palette_[transparent], 0);
    fill_colour_ = 0;
    skipped_colour_ = 0;
    next_number = 1;
  }
  for (int colour = 0; colour < 256; ++colour) {
    if (!present[colour] || colour == transparent) continue;
    const PaletteEntry& entry = palette_[colour];
    colour_map_[colour] = static_cast<uint8_t>(next_number);
    if (transparent < 0 && entry.Red == 255 && entry.Green == 255 && entry.Blue == 255) {
      fill_colour_ = static_cast<uint8_t>(next_number);
      have_white = true;
    }
    WriteColourDefinition(entry, next_number);
    ++next_number;
  }
  if (transparent < 0 && !have_white) {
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
    if (!present[colour] || colour == transparent) colour_map_[colour] = fill_colour_;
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
  rows_received_ = row;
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
    // Eight at a time: all loads before the stores, which could otherwise be any of them.
    uint8_t* const line = line_.data() + (column - 1);
    // Every value is at most all of them or-ed together: below colours_kept_, the row is
    // its own sixel colours.
    uint8_t all = 0;
    for (int index = 1; index < end; ++index) all = static_cast<uint8_t>(all | colours[index]);
    if (all < colours_kept_) {
      if (end > 1) std::memcpy(line + 1, colours + 1, static_cast<size_t>(end - 1));
      return;
    }
    const uint8_t* const map = colour_map_.data();
    int index = 1;
    for (; index + 8 <= end; index += 8) {
      uint8_t eight[8];
      for (int pixel = 0; pixel < 8; ++pixel) eight[pixel] = map[colours[index + pixel]];
      std::memcpy(line + index, eight, 8);
    }
    for (; index < end; ++index) line[index] = map[colours[index]];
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
  // The lines the band holds: fewer than six in the last band of a picture whose height is
  // not a multiple of six. The rest stay unpainted, so the picture ends where its raster
  // attributes say and a terminal shows nothing below it.
  const int lines = std::clamp(next_output_line_ - band_first_line_, 0, BandLines);
  if (!few_colours_.empty()) {
    // Few colours (two-colour pictures): each colour's sixels are built by comparing the
    // band's lines with it, which takes the whole band a line at a time.
    for (const uint8_t colour : few_colours_) {
      if (colour == skipped_colour_) continue;
      std::vector<uint8_t>& sixels = pass_cells_;
      sixels.assign(static_cast<size_t>(cells_), 0);
      // Whole blocks of 16 columns, so that the loops go 16 cells at once; the cells past
      // the width are made blank again after.
      const int width = (width_ + 15) / 16 * 16;
      uint8_t* const cells = sixels.data();
      for (int line = 0; line < lines; ++line) {
        const uint8_t* const band_line = band_[line].data();
        const uint8_t weight = static_cast<uint8_t>(1 << line);
        for (int column = 0; column < width; ++column) {
          cells[column] =
              static_cast<uint8_t>(cells[column] | (band_line[column] == colour ? weight : 0));
        }
      }
      for (int column = width_; column < width; ++column) cells[column] = 0;
      uint8_t any = 0;
      for (int column = 0; column < width; ++column) any |= cells[column];
      if (any != 0) WritePass(colour, cells, ~uint64_t{0});
    }
    EndBand();
    return;
  }
  // One pass over the band builds every colour's sixels and notes the blocks of columns
  // each colour occurs in. Every line of sixels_ is all 0 between bands.
  if (sixels_.empty()) sixels_.assign(256 * static_cast<size_t>(sixel_stride_), 0);
  const auto sixels = [this](int colour) { return sixels_.data() + static_cast<size_t>(colour) * sixel_stride_; };
  std::array<uint64_t, 256> blocks{};
  for (int line = 0; line < lines; ++line) {
    const uint8_t weight = static_cast<uint8_t>(1 << line);
    const auto& band_line = band_[line];
    for (int block_start = 0; block_start < width_; block_start += block_columns_) {
      const uint64_t block = 1ull << (block_start / block_columns_);
      const int block_end = std::min(block_start + block_columns_, width_);
      for (int column = block_start; column < block_end; ++column) {
        const uint8_t colour = band_line[column];
        sixels(colour)[column] |= weight;
        blocks[colour] |= block;
      }
    }
  }
  for (int colour = 0; colour < 256; ++colour) {
    if (blocks[colour] == 0) continue;
    if (colour != skipped_colour_) WritePass(colour, sixels(colour), blocks[colour]);
    std::fill(sixels(colour), sixels(colour) + width_, 0);
  }
  EndBand();
}

void SixelWriter::EndBand() {
  output_->WriteText("-\r\n");
  band_first_line_ += BandLines;
  for (auto& band_line : band_) std::fill(band_line.begin(), band_line.end(), fill_colour_);
}

void SixelWriter::WritePass(int colour, const uint8_t* sixels, uint64_t blocks) {
  // The whole pass is written in place: "#255", runs of at most 1.5 bytes a column ("!2"
  // and the character for two columns), "$" CR LF.
  // A line too long for the output buffer is put together beside it.
  const size_t longest_pass = 4 + static_cast<size_t>(cells_) * 3 / 2 + 3;
  static_assert(4 + LineCells * 3 / 2 + 3 <= OutputStream::BufferSize);
  const bool in_place = longest_pass <= OutputStream::BufferSize;
  if (!in_place && pass_.size() < longest_pass) pass_.resize(longest_pass);
  uint8_t* const start = in_place ? output_->Reserve(longest_pass) : pass_.data();
  uint8_t* out = start;
  if (!monochrome_) {
    *out++ = '#';
    if (colour >= 100) *out++ = static_cast<uint8_t>('0' + colour / 100);
    if (colour >= 10) *out++ = static_cast<uint8_t>('0' + colour / 10 % 10);
    *out++ = static_cast<uint8_t>('0' + colour % 10);
  }
  // Runs of equal characters from left to right, blanks at the end too.
  const int width = width_;
  int column = 0;
  while (column < width) {
    if constexpr (std::endian::native == std::endian::little) {
      // Eight columns at once while nine are inside the width: the columns that differ
      // from their right neighbour, up to the first that does not, are runs of one, and
      // their characters are stored together (the cells are at most 63, so adding 63 to
      // each byte carries into none). What is stored past them is written over next.
      while (column + 9 <= width) {
        uint64_t here = 0;
        uint64_t right = 0;
        std::memcpy(&here, sixels + column, sizeof here);
        std::memcpy(&right, sixels + column + 1, sizeof right);
        const uint64_t differs = here ^ right;
        // The lowest byte of differs that is 0 (bytes above it may be marked wrongly).
        const uint64_t equal = (differs - 0x0101010101010101ull) & ~differs & 0x8080808080808080ull;
        const int singles = equal == 0 ? 8 : std::countr_zero(equal) / 8;
        const uint64_t characters = here + 0x0101010101010101ull * EmptySixel;
        std::memcpy(out, &characters, sizeof characters);
        out += singles;
        column += singles;
        if (singles < 8) break;
      }
      if (column >= width) break;
    }
    const uint8_t bits = sixels[column];
    if (column + 1 < width && sixels[column + 1] != bits) {
      // A run of one, which dithered pictures are full of.
      *out++ = static_cast<uint8_t>(EmptySixel + bits);
      ++column;
      continue;
    }
    // Both kinds of line (a colour's in sixels_, and pass_cells_) hold blank cells up to
    // sixel_stride_ at least.
    const int end = std::min(RunEnd(sixels, sixel_stride_, block_columns_, blocks, column + 1, bits), width);
    out = PutRun(out, bits, end - column);
    column = end;
  }
  *out++ = '$';
  *out++ = '\r';
  *out++ = '\n';
  const size_t length = static_cast<size_t>(out - start);
  if (in_place) {
    output_->Commit(length);
  } else {
    output_->WriteText(std::string_view(reinterpret_cast<const char*>(start), length));
  }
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
  if (const int rows_kept = RowsAfterEarlyStop(rows_received_, rows_inside_picture_); rows_kept != 0) {
    // A key stopped the conversion: the file holds the lines of the rows that came (of a
    // row of fill at least), and the raster attributes say so. The height is written in
    // the place of the first one, with leading zeros.
    output_->RewriteDigits(static_cast<uint64_t>(height_offset_), vertical_ * rows_kept, height_digits_);
  }
}

constexpr DestinationChoice SixelDestination{
    .answer = "SIXEL",
    .kind = DestinationKind::Sixel,
    .extension = "SXL",
    .takes_colour_count = true,
    .colour_effort = ColourEffort::Shown,
    .keeps_transparency = true,
    .make_writer = [] () -> std::unique_ptr<Writer> { return std::make_unique<SixelWriter>(); },
    .help = "DEC sixel, voor terminals en de LJ250, LA75 en LN03 printers",
};

}  // namespace murv
