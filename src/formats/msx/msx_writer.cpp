// Screen files as the MSX reads them back:
//   BSAVE form  FE, start 0000, end (69FF for screens 5 and 6, D3FF for 7, 8 and 12),
//               execution 0000, then all 212 screen lines of the video memory, padded
//               with zero bytes right of the region and below it;
//   COPY form   width and height words, then the region's pixels packed continuously,
//               row after row (what the BASIC statement COPY "file" TO (x,y) takes).
#include "formats/msx/msx_writer.h"

#include <algorithm>

#include "driver/context.h"

namespace murv {

namespace {

void WriteWord(OutputStream& output, int value) {
  output.WriteByte(static_cast<uint8_t>(value & 0xFF));
  output.WriteByte(static_cast<uint8_t>((value >> 8) & 0xFF));
}

// The digit of the loader's extension and the number in its SCREEN statement.
const char* ScreenNumber(MsxMode mode) {
  switch (mode) {
    case MsxMode::Screen5: return "5";
    case MsxMode::Screen6: return "6";
    case MsxMode::Screen7: return "7";
    case MsxMode::Screen8: return "8";
    case MsxMode::Screen12: return "12";
    // A stamp holds two-bit pixels packed as screen 6 keeps them, so COPY puts it on
    // that screen as it is.
    case MsxMode::Stp: return "6";
  }
  return "5";
}

}  // namespace

std::string MsxLoaderName(const OutputSettings& settings, const PictureInfo& picture) {
  std::string name = picture.BaseName + (settings.MsxCopyForm ? ".LC" : ".LS");
  switch (settings.MsxMode) {
    case MsxMode::Stp: return name;
    case MsxMode::Screen12: return name + "C";
    default: return name + ScreenNumber(settings.MsxMode);
  }
}

std::string MsxLoaderText(const OutputSettings& settings, const MsxColourMap& map) {
  const std::string picture_name = settings.OutputBaseName + settings.OutputExtension;
  std::string text;
  auto line = [&text](const std::string& content) { text += content + "\r\n"; };
  line("1 REM MURV loader file");
  line(std::string("10 SCREEN ") + ScreenNumber(settings.MsxMode));
  if (map.palette_file_written) line("20 VDP(9) = VDP(9) OR 32");
  line("30 COLOR ,0,0 : CLS");
  if (map.palette_file_written) {
    line("40 BLOAD \"" + map.palette_file_name + "\",s");
    line("50 COLOR = RESTORE");
  } else if (settings.MsxMode == MsxMode::Stp) {
    line("40 COLOR 0=(7,7,7) : COLOR 1 = (0,0,0)");
  }
  if (settings.MsxCopyForm) {
    line("60 COPY \"" + picture_name + "\" TO (0,0)");
  } else {
    line("60 BLOAD \"" + picture_name + "\",S");
  }
  line("70 IF INKEY$ = \"\" THEN 70");
  line("80 SCREEN 0 : END");
  return text;
}

void MsxWriter::Open(Context& context, const OutputSettings& settings, const PictureInfo& picture,
                     const PaletteTable& palette) {
  output_ = &context.output;
  palette_ = palette;
  mode_ = settings.MsxMode;
  copy_form_ = settings.MsxCopyForm;
  bits_per_pixel_ = MsxBitsPerPixel(mode_);
  width_ = settings.LastColumn - settings.FirstColumn + 1;
  height_ = settings.LastRow - settings.FirstRow + 1;
  current_row_ = 1;
  line_.fill(0);
  lines_written_ = 0;
  row_pixels_ = 0;
  rows_completed_ = 0;
  gathered_byte_ = 0;
  gathered_bits_ = 0;

  OutputStream& output = *output_;
  if (copy_form_) {
    WriteWord(output, width_);
    WriteWord(output, height_);
  } else {
    // Screens 5 and 6 have lines of 128 bytes, the others of 256.
    const bool short_lines = mode_ == MsxMode::Screen5 || mode_ == MsxMode::Screen6;
    line_length_ = short_lines ? 128 : 256;
    output.WriteByte(0xFE);
    WriteWord(output, 0x0000);                           // start address
    WriteWord(output, ScreenLines * line_length_ - 1);  // end address, 69FF or D3FF
    WriteWord(output, 0x0000);                           // execution address
  }

  map_ = BuildMsxColourMap(context, settings, picture, palette);
  // A loader that cannot be written, or whose existing file is kept, is left out; the
  // picture does not need it.
  context.output.WriteSideFile(MsxLoaderName(settings, picture), MsxLoaderText(settings, map_));
}

void MsxWriter::Pixel(int column, int row, uint8_t colour) {
  if (copy_form_) {
    while (row > current_row_ && rows_completed_ < height_) {
      CompleteCopyRow();
      ++current_row_;
    }
    if (rows_completed_ >= height_ || row_pixels_ >= width_) return;
    StreamValue(map_.value[colour]);
    ++row_pixels_;
    return;
  }
  while (row > current_row_) {
    WriteLine();
    ++current_row_;
  }
  if (current_row_ > ScreenLines) return;
  if (mode_ == MsxMode::Screen12) {
    const PaletteEntry& entry = palette_[colour];
    const int position = (column - 1) % 4;
    group_[position] = {entry.Red >> 3, entry.Green >> 3, entry.Blue >> 3};
    // A group is written when its fourth pixel arrives; a last, incomplete group of a
    // row stays zero.
    if (position == 3 && column <= line_length_) {
      const YjkGroup bytes = EncodeYjkGroup(group_);
      std::copy(bytes.begin(), bytes.end(), line_.begin() + (column - 4));
    }
    return;
  }
  PlaceInLine(column, map_.value[colour]);
}

void MsxWriter::PlaceInLine(int column, uint8_t value) {
  const int pixels_per_byte = 8 / bits_per_pixel_;
  const int index = (column - 1) / pixels_per_byte;
  if (column < 1 || index >= line_length_) return;
  const int slot = (column - 1) % pixels_per_byte;  // 0 is the leftmost, in the top bits
  const int shift = 8 - bits_per_pixel_ * (slot + 1);
  const int mask = (1 << bits_per_pixel_) - 1;
  uint8_t& byte = line_[index];
  byte = static_cast<uint8_t>((byte & ~(mask << shift)) | ((value & mask) << shift));
}

void MsxWriter::WriteLine() {
  if (lines_written_ >= ScreenLines) return;
  for (int index = 0; index < line_length_; ++index) output_->WriteByte(line_[index]);
  line_.fill(0);
  ++lines_written_;
}

void MsxWriter::StreamValue(uint8_t value) {
  if (bits_per_pixel_ == 8) {
    output_->WriteByte(value);
    return;
  }
  const int mask = (1 << bits_per_pixel_) - 1;
  gathered_bits_ += bits_per_pixel_;
  gathered_byte_ = static_cast<uint8_t>(gathered_byte_ | ((value & mask) << (8 - gathered_bits_)));
  if (gathered_bits_ == 8) {
    output_->WriteByte(gathered_byte_);
    gathered_byte_ = 0;
    gathered_bits_ = 0;
  }
}

void MsxWriter::CompleteCopyRow() {
  // Pixels the picture does not have (a region past its edge) are zero.
  for (; row_pixels_ < width_; ++row_pixels_) StreamValue(0);
  row_pixels_ = 0;
  ++rows_completed_;
}

void MsxWriter::Finish(const PaletteTable& /*palette*/) {
  if (copy_form_) {
    while (rows_completed_ < height_) CompleteCopyRow();
    if (gathered_bits_ > 0) {
      output_->WriteByte(gathered_byte_);
      gathered_byte_ = 0;
      gathered_bits_ = 0;
    }
    return;
  }
  WriteLine();
  while (lines_written_ < ScreenLines) WriteLine();
}

}  // namespace murv
