// MSX2 screen files and Dynamic Publisher stamps.
//
// BSAVE form (what BSAVE "file",start,end,S writes from the video memory), words
// little-endian:
//   0  FE          identification byte
//   1  start       3  end (inclusive)        5  execution address (ignored)
//   7  end - start + 1 bytes: whole screen lines from the top
// COPY form (what COPY (x,y)-(x2,y2) TO "file" writes), also for stamps:
//   0  width       2  height
//   4  pixels packed continuously: a byte may hold the end of one row and the start of
//      the next
// Inside a byte the leftmost pixel is in the top bits: two 4-bit pixels (screens 5 and
// 7), four 2-bit pixels (screen 6, stamps), one 8-bit GGGRRRBB colour (screen 8). Screen
// 12 has a byte per pixel, decoded in groups of four (YJK).
#include "formats/msx/msx_reader.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "console/answers.h"
#include "console/errors.h"
#include "driver/context.h"
#include "formats/msx/msx_colour.h"
#include "formats/msx/msx_dither.h"
#include "screen/graphics_mode.h"

namespace murv {

namespace {

constexpr int ErrorNotMsx = 8;
constexpr uint8_t BsaveMarker = 0xFE;
constexpr int BsaveHeaderSize = 7;
constexpr int CopyHeaderSize = 4;
// What a BSAVE file without its marker is taken for: the whole picture area, 0000-D3FF.
constexpr uint16_t AssumedEnd = 0xD3FF;

class PixelPass {
 public:
  PixelPass(Context& context, const PictureInfo& picture, DestinationKind destination,
            PaletteTable* palette)
      : context_(context),
        console_(context.console),
        picture_(picture),
        on_screen_(destination == DestinationKind::Screen),
        // A PNG file holds screen 12's colours themselves, as openMSX shows them; other
        // destinations take them through the screen's fixed palette.
        yjk_as_colours_(destination == DestinationKind::Png && picture.MsxMode == MsxMode::Screen12 &&
                        palette == nullptr && context.sink.TakesTrueColour()),
        palette_(palette),
        bits_per_pixel_(MsxBitsPerPixel(picture.MsxMode)) {}

  void Run() {
    if (picture_.MsxCopyForm) {
      RunCopyForm();
    } else {
      RunBsaveForm();
    }
  }

 private:
  void HandOut(int column, int row, uint8_t colour) {
    if (palette_ != nullptr) {
      (*palette_)[colour].Used = true;
    } else {
      context_.sink.EmitPixel(column, row, colour);
    }
  }

  void Progress(int row, const char* after) {
    if (!on_screen_) console_.WriteProgress("Rij " + std::to_string(row) + after);
  }

  void Closing() {
    if (on_screen_) {
      console_.Write("\a\n");
      console_.WaitForKey();
    } else {
      console_.WriteProgress("\nKlaar\n");
    }
  }

  // Whole screen lines, each of Columns pixels.
  void RunBsaveForm() {
    const bool yjk = picture_.MsxMode == MsxMode::Screen12;
    const int bytes_per_row = picture_.Columns * bits_per_pixel_ / 8;
    const int pixels_per_byte = 8 / bits_per_pixel_;
    const int mask = (1 << bits_per_pixel_) - 1;
    for (int row = 1; row <= picture_.Rows; ++row) {
      Progress(row, "");
      YjkGroup group{};
      for (int index = 0; index < bytes_per_row; ++index) {
        const uint8_t byte = context_.input.ReadByte();
        if (yjk) {
          group[index % 4] = byte;
          // The screen 12 palette already counts as used; a group's colours exist only
          // once its fourth byte is in.
          if (index % 4 == 3 && yjk_as_colours_) {
            std::array<uint8_t, 12> rgb{};
            const std::array<Rgb5, 4> shown = ShownYjkGroup(group);
            for (size_t pixel = 0; pixel < 4; ++pixel) {
              rgb[3 * pixel] = static_cast<uint8_t>(ShownFiveBits(shown[pixel].red));
              rgb[3 * pixel + 1] = static_cast<uint8_t>(ShownFiveBits(shown[pixel].green));
              rgb[3 * pixel + 2] = static_cast<uint8_t>(ShownFiveBits(shown[pixel].blue));
            }
            context_.sink.TrueColourPixels(index - 2, row, rgb.data(), 4);
          } else if (index % 4 == 3 && palette_ == nullptr) {
            const std::array<uint8_t, 4> colours = DecodeYjkGroup(group);
            for (int pixel = 0; pixel < 4; ++pixel) HandOut(index - 2 + pixel, row, colours[pixel]);
          }
          continue;
        }
        for (int slot = 0; slot < pixels_per_byte; ++slot) {
          const int shift = 8 - bits_per_pixel_ * (slot + 1);
          HandOut(index * pixels_per_byte + slot + 1, row,
                  static_cast<uint8_t>((byte >> shift) & mask));
        }
      }
      if (!on_screen_) console_.WriteProgress("\r");
      if (console_.KeyWaiting()) {
        if (on_screen_) LeaveGraphicsMode(context_);
        console_.Write("\n");
        return;
      }
    }
    Closing();
  }

  // A continuous stream of Columns x Rows pixels.
  void RunCopyForm() {
    const int pixels_per_byte = 8 / bits_per_pixel_;
    const int mask = (1 << bits_per_pixel_) - 1;
    int column = 1;
    int row = 1;
    int slot = pixels_per_byte;  // the next pixel's place in the byte; a new byte first
    uint8_t byte = 0;
    bool byte_from_end = false;
    Progress(1, "\r");
    while (row <= picture_.Rows) {
      if (column == 1) {
        // Once the file has ended, every further byte is 26: the remaining rows follow
        // without reading, whatever the header promised.
        const bool from_end = slot < pixels_per_byte ? byte_from_end : context_.input.AtEnd();
        if (from_end) {
          RowsFromEnd(row, slot % pixels_per_byte);
          return;
        }
      }
      if (slot == pixels_per_byte) {
        byte = context_.input.ReadByte();
        byte_from_end = context_.input.AtEnd();
        slot = 0;
      }
      // The bits of the last byte beyond the picture are padding, not pixels.
      const int shift = 8 - bits_per_pixel_ * (slot + 1);
      ++slot;
      HandOut(column, row, static_cast<uint8_t>((byte >> shift) & mask));
      if (++column <= picture_.Columns) continue;
      column = 1;
      ++row;
      Progress(row, "\r");
      if (console_.KeyWaiting()) {
        if (on_screen_) LeaveGraphicsMode(context_);
        row = picture_.Rows + 1;
      }
    }
    Closing();
  }

  // Rows `row` onwards, made of end-of-file bytes; the first starts at `slot` of a byte.
  // The rows repeat with the byte, so there are at most as many different rows as pixels
  // in a byte, each made once.
  void RowsFromEnd(int row, int slot) {
    const int pixels_per_byte = 8 / bits_per_pixel_;
    const int mask = (1 << bits_per_pixel_) - 1;
    std::array<uint8_t, 8> pattern{};
    for (int index = 0; index < pixels_per_byte; ++index) {
      pattern[index] = static_cast<uint8_t>((InputStream::EndOfData >> (8 - bits_per_pixel_ * (index + 1))) & mask);
    }
    std::array<std::vector<uint8_t>, 8> rows;
    const int columns = picture_.Columns;
    for (; row <= picture_.Rows; ++row) {
      std::vector<uint8_t>& colours = rows[slot];
      if (colours.empty()) {
        colours.resize(columns);
        for (int index = 0; index < columns; ++index) colours[index] = pattern[(slot + index) % pixels_per_byte];
        if (palette_ != nullptr) {
          for (int index = 0; index < columns && index < pixels_per_byte; ++index) (*palette_)[colours[index]].Used = true;
        }
      }
      if (palette_ == nullptr) {
        context_.sink.EmitPixels(1, row, colours.data(), columns);
      }
      slot = (slot + columns) % pixels_per_byte;
      if (row == picture_.Rows) break;
      Progress(row + 1, "\r");
      if (console_.KeyWaiting()) {
        if (on_screen_) LeaveGraphicsMode(context_);
        break;
      }
    }
    Closing();
  }

  Context& context_;
  Console& console_;
  const PictureInfo& picture_;
  bool on_screen_;
  bool yjk_as_colours_;
  PaletteTable* palette_;
  int bits_per_pixel_;
};

struct BsaveRange {
  bool marked = false;
  uint16_t start = 0;
  uint16_t end = 0;
};

// The BSAVE header: Columns by screen, Rows from the byte count.
BsaveRange ReadBsaveHeader(Context& context, PictureInfo& picture, DestinationKind destination) {
  InputStream& input = context.input;
  if (input.FileSize() < BsaveHeaderSize) RefuseShortHeader(context, input.FileSize(), BsaveHeaderSize, destination);
  const bool wide = picture.MsxMode == MsxMode::Screen6 || picture.MsxMode == MsxMode::Screen7 ||
                    picture.MsxMode == MsxMode::Stp;
  picture.Columns = wide ? 512 : 256;
  const bool marked = input.ReadByte() == BsaveMarker;
  uint16_t start = input.ReadWord();
  uint16_t end = input.ReadWord();
  if (!marked) {
    std::string answer;
    if (context.batch != nullptr) {
      answer = context.batch->read_without_msx_header ? "J" : "N";
    } else {
      context.console.Write("Is dit wel een MSX-plaatje [J/n] ");
      answer = ReadAnswer(context.console);
    }
    if (!answer.empty() && answer[0] == 'N') {
      ReportError(context, ErrorNotMsx, Severity::Fatal, destination);
    }
    // The five bytes read stay read: the picture starts after the seventh.
    start = 0;
    end = AssumedEnd;
  }
  const uint16_t byte_count = static_cast<uint16_t>(end - start + 1);
  // Whole multiples of Columns bytes make rows; a palette or sprite area saved along
  // with the picture shows as further rows.
  int rows = byte_count / picture.Columns;
  switch (MsxBitsPerPixel(picture.MsxMode)) {
    case 4: rows *= 2; break;
    case 2: rows *= 4; break;
    default: break;
  }
  if (rows < 1) ReportError(context, ErrorNotMsx, Severity::Fatal, destination);
  picture.Rows = static_cast<int16_t>(rows);
  input.ReadWord();  // execution address
  return {marked, start, end};
}

// The palette table, when a marked BSAVE image of screen 5, 6 or 7 reaches over it and the
// file holds it; screen 8 has no palette. Leaves the stream where the picture begins.
std::optional<SavedPaletteTable> ReadSavedPaletteTable(Context& context, const PictureInfo& picture,
                                                       const BsaveRange& range) {
  const MsxMode mode = picture.MsxMode;
  if (!range.marked || (mode != MsxMode::Screen5 && mode != MsxMode::Screen6 && mode != MsxMode::Screen7)) {
    return std::nullopt;
  }
  const uint16_t address = PaletteTableAddress(mode);
  if (range.start > address || range.end < address + PaletteTableSize - 1) return std::nullopt;
  InputStream& input = context.input;
  const uint64_t offset = BsaveHeaderSize + (address - range.start);
  if (input.FileSize() < offset + PaletteTableSize) return std::nullopt;
  input.SeekTo(offset);
  SavedPaletteTable table{};
  for (uint8_t& byte : table) byte = input.ReadByte();
  input.SeekTo(BsaveHeaderSize);
  return table;
}

// The COPY header: width and height. A picture without rows or columns cannot be shown or
// converted, and sizes beyond 32767 cannot be counted: those are not MSX pictures.
// A file cut short (the end of a transfer) keeps the rest of its picture as 26s, but a header
// that needs more than twice the bytes the file holds (and more than a small picture's
// worth, ClaimSlack) describes no picture of that file: four bytes cannot make a gigabyte.
void ReadCopyHeader(Context& context, PictureInfo& picture, DestinationKind destination) {
  const uint64_t file_size = context.input.FileSize();
  if (file_size < CopyHeaderSize) RefuseShortHeader(context, file_size, CopyHeaderSize, destination);
  const uint16_t width = context.input.ReadWord();
  const uint16_t height = context.input.ReadWord();
  if (width == 0 || height == 0 || width > 0x7FFF || height > 0x7FFF) {
    ReportError(context, ErrorNotMsx, Severity::Fatal, destination);
  }
  const uint64_t needed = (uint64_t{width} * height * static_cast<uint64_t>(MsxBitsPerPixel(picture.MsxMode)) + 7) / 8;
  if (needed > 2 * (file_size - CopyHeaderSize) + ClaimSlack) RefuseLargeClaim(context, width, height, file_size, destination);
  picture.Columns = width;
  picture.Rows = height;
}

}  // namespace

void ScanMsx(Context& context, PictureInfo& picture, PaletteTable& palette, OutputSettings settings) {
  const DestinationKind destination = settings.DestinationKind;
  context.input.SeekStart();
  std::optional<SavedPaletteTable> saved;
  if (picture.MsxCopyForm) {
    ReadCopyHeader(context, picture, destination);
  } else {
    saved = ReadSavedPaletteTable(context, picture, ReadBsaveHeader(context, picture, destination));
  }
  SetUpMsxPalette(context, picture, palette, destination, saved ? &*saved : nullptr);
  PixelPass(context, picture, destination, &palette).Run();
}

void DecodeMsx(Context& context, PictureInfo picture, OutputSettings settings,
               PaletteTable /*palette*/) {
  InputStream& input = context.input;
  input.SeekStart();
  const int header_size = picture.MsxCopyForm ? CopyHeaderSize : BsaveHeaderSize;
  for (int skipped = 0; skipped < header_size; ++skipped) input.ReadByte();
  PixelPass(context, picture, settings.DestinationKind, nullptr).Run();
}

}  // namespace murv
