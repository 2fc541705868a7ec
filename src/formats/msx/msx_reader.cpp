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
// 12 has a byte per pixel, decoded in groups of four (YJK); screens 10 and 11 too, where a
// byte with bit 3 set is palette register bits 7-4 instead.
// Compressed screens (0xFD) and the two pages of an interlaced pair are read into memory
// first (msx_pages), a page at most; the lines of a pair alternate, page 0 first.
#include "formats/msx/msx_reader.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "console/errors.h"
#include "formats/msx/msx_source.h"
#include "formats/row_hand_over.h"
#include "formats/stage.h"
#include "console/printable.h"
#include "formats/msx/msx_colour.h"
#include "formats/msx/msx_dither.h"
#include "formats/msx/msx_pages.h"
#include "formats/msx/msx_screen2.h"

namespace murv {

namespace {

constexpr uint8_t BsaveMarker = 0xFE;
constexpr int BsaveHeaderSize = 7;
constexpr int CopyHeaderSize = 4;
// What a BSAVE file without its marker is taken for: the whole picture area, 0000-D3FF.
constexpr uint16_t AssumedEnd = 0xD3FF;
// The row loop of the screens: "Rij N", and a line end after a key stop.
constexpr RowLoopTexts MsxRowTexts{.counter = "Rij ", .line_end_after_stop = true};
// The COPY form's: "Rij N" names the row to come, and "Klaar" follows a key stop too.
constexpr RowLoopTexts MsxCopyRowTexts{
    .counter = "Rij ", .finished_after_stop = true, .count_ahead = true};

int MsxColumns(MsxMode mode) {
  return mode == MsxMode::Screen6 || mode == MsxMode::Screen7 || mode == MsxMode::Stp ? 512 : 256;
}

// The pages a picture is read from when not from the stream: one, or a pair's two.
struct Pages {
  ScreenPage even;  // page 0: lines 1, 3, 5, ... of a pair
  ScreenPage odd;
  bool pair = false;
};

class PixelPass {
 public:
  // `shown` is the conversion's palette: the registers a screen 10 or 11 pixel shows.
  PixelPass(Reading& context, const PictureInfo& picture, DestinationKind destination,
            PaletteTable* palette, const Pages* pages = nullptr, const PaletteTable* shown = nullptr)
      : context_(context),
        picture_(picture),
        destination_(destination),
        // A PNG file holds the YJK colours of screens 10, 11 and 12 themselves, as openMSX
        // shows them; other destinations take them through screen 12's fixed palette.
        yjk_as_colours_(destination == DestinationKind::Png && MsxPart(picture).MsxMode == MsxMode::Screen12 &&
                        palette == nullptr && (shown != nullptr || !MsxPart(picture).MsxYjkPalette) &&
                        context.sink.TakesTrueColour()),
        palette_(palette),
        shown_(shown),
        pages_(pages),
        bits_per_pixel_(MsxBitsPerPixel(MsxPart(picture).MsxMode)) {}

  void Run() {
    if (MsxPart(picture_).MsxCopyForm) {
      RunCopyForm();
      return;
    }
    if (MsxPart(picture_).MsxMode != MsxMode::Screen12) MakeUnpackedBytes();
    RunBsaveForm();
    if (palette_ != nullptr) MarkColoursSeen();
  }

 private:
  // A pixel of the COPY form's row under way: marked used in the analysis, kept for the
  // row's hand-over in a conversion.
  void HandOut(int column, uint8_t colour) {
    if (palette_ != nullptr) {
      (*palette_)[colour].Used = true;
    } else {
      colours_[static_cast<size_t>(column - 1)] = colour;
    }
  }

  // One line's bytes, from the stream or from the pages; past a page's end, zeros.
  void FillLine(int row, std::vector<uint8_t>& line) {
    if (pages_ == nullptr) {
      context_.input.ReadBytes(line.data(), line.size());
      return;
    }
    const ScreenPage& page = pages_->pair && row % 2 == 0 ? pages_->odd : pages_->even;
    const size_t first = static_cast<size_t>(pages_->pair ? (row - 1) / 2 : row - 1) * line.size();
    const size_t held = first < page.bytes.size() ? std::min(line.size(), page.bytes.size() - first) : 0;
    if (held > 0) std::copy_n(page.bytes.begin() + static_cast<ptrdiff_t>(first), held, line.begin());
    std::fill(line.begin() + static_cast<ptrdiff_t>(held), line.end(), 0);
  }

  // A whole line of colours: marked used in the analysis, else to the pixel sink.
  void HandOutLine(int row, const std::vector<uint8_t>& colours) {
    if (palette_ != nullptr) {
      PaletteEntry* entries = palette_->Entries.data();
      for (uint8_t colour : colours) entries[colour].Used = true;
      return;
    }
    context_.sink.EmitPixels(1, row, colours.data(), static_cast<int>(colours.size()));
  }

  // A line of packed pixels. The analysis only notes the bytes seen (each stands for the
  // same pixels wherever it is), and marks their colours once the pass is over.
  void HandOutPacked(int row, const std::vector<uint8_t>& line) {
    if (palette_ != nullptr) {
      NoteBytes(line);
      return;
    }
    if (bits_per_pixel_ == 8) {
      context_.sink.EmitPixels(1, row, line.data(), static_cast<int>(line.size()));
      return;
    }
    colours_.resize(line.size() * static_cast<size_t>(8 / bits_per_pixel_));
    uint8_t* colour = colours_.data();
    // Lines are whole groups of four bytes: four at a time, as the loop's tests cost more
    // than the pixels.
    const uint8_t* bytes = line.data();
    const uint8_t* end = bytes + line.size() / 4 * 4;
    if (bits_per_pixel_ == 4) {
      for (; bytes != end; bytes += 4, colour += 8) {
        colour[0] = static_cast<uint8_t>(bytes[0] >> 4), colour[1] = static_cast<uint8_t>(bytes[0] & 15);
        colour[2] = static_cast<uint8_t>(bytes[1] >> 4), colour[3] = static_cast<uint8_t>(bytes[1] & 15);
        colour[4] = static_cast<uint8_t>(bytes[2] >> 4), colour[5] = static_cast<uint8_t>(bytes[2] & 15);
        colour[6] = static_cast<uint8_t>(bytes[3] >> 4), colour[7] = static_cast<uint8_t>(bytes[3] & 15);
      }
    } else {
      const std::array<uint8_t, 8>* unpacked = unpacked_.data();
      for (; bytes != end; ++bytes) {
        const uint8_t* pixels = unpacked[*bytes].data();
        colour[0] = pixels[0], colour[1] = pixels[1], colour[2] = pixels[2], colour[3] = pixels[3];
        colour += 4;
      }
    }
    const int pixels_per_byte = 8 / bits_per_pixel_;
    for (const uint8_t* last = line.data() + line.size(); bytes != last; ++bytes) {
      for (int slot = 0; slot < pixels_per_byte; ++slot) *colour++ = unpacked_[*bytes][slot];
    }
    HandOutLine(row, colours_);
  }

  // The byte values of a line, for the analysis; eight at a time, as the loop's own tests
  // cost more than the marks.
  void NoteBytes(const std::vector<uint8_t>& line) {
    bool* seen = bytes_seen_.data();
    const uint8_t* bytes = line.data();
    size_t index = 0;
    for (; index + 8 <= line.size(); index += 8) {
      seen[bytes[index]] = seen[bytes[index + 1]] = seen[bytes[index + 2]] = seen[bytes[index + 3]] = true;
      seen[bytes[index + 4]] = seen[bytes[index + 5]] = seen[bytes[index + 6]] = seen[bytes[index + 7]] = true;
    }
    for (; index < line.size(); ++index) seen[bytes[index]] = true;
  }

  // The pixels of every byte value, leftmost first.
  void MakeUnpackedBytes() {
    const int pixels_per_byte = 8 / bits_per_pixel_;
    const int mask = (1 << bits_per_pixel_) - 1;
    for (int byte = 0; byte < 256; ++byte) {
      for (int slot = 0; slot < pixels_per_byte; ++slot) {
        unpacked_[byte][slot] = static_cast<uint8_t>((byte >> (8 - bits_per_pixel_ * (slot + 1))) & mask);
      }
    }
  }

  // The colours of the bytes the analysis saw, marked used: on screens 10 and 11 the
  // registers (screen 12's colours all count as used).
  void MarkColoursSeen() {
    const bool yjk = MsxPart(picture_).MsxMode == MsxMode::Screen12;
    const int pixels_per_byte = yjk ? 0 : 8 / bits_per_pixel_;
    for (int byte = 0; byte < 256; ++byte) {
      if (!bytes_seen_[byte]) continue;
      if (yjk && (byte & 0x08) != 0) (*palette_)[YjkPaletteBase + (byte >> 4)].Used = true;
      for (int slot = 0; slot < pixels_per_byte; ++slot) (*palette_)[unpacked_[byte][slot]].Used = true;
    }
  }

  // The colours a line of groups shows, to a destination that takes them; a register
  // pixel of screens 10 and 11 shows its register's colour.
  void HandOutYjkColours(int row, const std::vector<uint8_t>& line) {
    const bool registers = MsxPart(picture_).MsxYjkPalette;
    rgb_.resize(3 * line.size());
    std::fill(rgb_.end() - static_cast<ptrdiff_t>(3 * (line.size() % 4)), rgb_.end(), 0);
    const auto shown_as = [&](uint8_t byte, const Rgb5& yjk, uint8_t* rgb) {
      if (registers && (byte & 0x08) != 0) {
        const PaletteEntry& entry = (*shown_)[YjkPaletteBase + (byte >> 4)];
        rgb[0] = entry.Red;
        rgb[1] = entry.Green;
        rgb[2] = entry.Blue;
        return;
      }
      rgb[0] = static_cast<uint8_t>(ShownFiveBits(yjk.red));
      rgb[1] = static_cast<uint8_t>(ShownFiveBits(yjk.green));
      rgb[2] = static_cast<uint8_t>(ShownFiveBits(yjk.blue));
    };
    const uint8_t* bytes = line.data();
    for (size_t first = 0; first + 4 <= line.size(); first += 4) {
      const YjkGroup group = {bytes[first], bytes[first + 1], bytes[first + 2], bytes[first + 3]};
      const std::array<Rgb5, 4> shown = ShownYjkGroup(group);
      uint8_t* rgb = rgb_.data() + 3 * first;
      shown_as(group[0], shown[0], rgb);
      shown_as(group[1], shown[1], rgb + 3);
      shown_as(group[2], shown[2], rgb + 6);
      shown_as(group[3], shown[3], rgb + 9);
    }
    context_.sink.TrueColourPixels(1, row, rgb_.data(), static_cast<int>(line.size() / 4 * 4));
  }

  // The screen 12 palette already counts as used; a group's colours exist only once its
  // fourth byte is in. Screens 10 and 11 mark the registers their pixels show.
  void HandOutYjk(int row, const std::vector<uint8_t>& line) {
    const bool registers = MsxPart(picture_).MsxYjkPalette;
    if (palette_ != nullptr) {
      if (registers) NoteBytes(line);
      return;
    }
    if (yjk_as_colours_) {
      HandOutYjkColours(row, line);
      return;
    }
    colours_.resize(line.size());
    const auto colour_of = [registers](uint8_t byte, uint8_t decoded) {
      return registers && (byte & 0x08) != 0 ? static_cast<uint8_t>(YjkPaletteBase + (byte >> 4)) : decoded;
    };
    const uint8_t* bytes = line.data();
    uint8_t* colours = colours_.data();
    for (size_t first = 0; first + 4 <= line.size(); first += 4) {
      const YjkGroup group = {bytes[first], bytes[first + 1], bytes[first + 2], bytes[first + 3]};
      const std::array<uint8_t, 4> decoded = DecodeYjkGroup(group);
      colours[first] = colour_of(group[0], decoded[0]);
      colours[first + 1] = colour_of(group[1], decoded[1]);
      colours[first + 2] = colour_of(group[2], decoded[2]);
      colours[first + 3] = colour_of(group[3], decoded[3]);
    }
    HandOutLine(row, colours_);
  }

  // Whole screen lines, each of Columns pixels. Once the file has ended every line is
  // the same line of end-of-file bytes: it is made once, then handed out again as it is.
  void RunBsaveForm() {
    const bool yjk = MsxPart(picture_).MsxMode == MsxMode::Screen12;
    std::vector<uint8_t> line(static_cast<size_t>(picture_.Columns * bits_per_pixel_ / 8));
    bool end_line_made = false;
    HandOverRows(
        context_, picture_.Rows, destination_,
        [&](int row) {
          const bool from_end = pages_ == nullptr && context_.input.AtEnd();
          if (from_end && end_line_made) {
            HandOutAgain(row, line);
            return;
          }
          FillLine(row, line);
          end_line_made = from_end;
          if (yjk) {
            HandOutYjk(row, line);
          } else {
            HandOutPacked(row, line);
          }
        },
        [](int) {}, MsxRowTexts);
  }

  // The line handed out before, once more at `row`: its colours are still in the buffer
  // they went out from, and the analysis has noted its bytes.
  void HandOutAgain(int row, const std::vector<uint8_t>& line) {
    if (palette_ != nullptr) return;
    if (MsxPart(picture_).MsxMode == MsxMode::Screen12 && yjk_as_colours_) {
      context_.sink.TrueColourPixels(1, row, rgb_.data(), static_cast<int>(line.size() / 4 * 4));
    } else if (MsxPart(picture_).MsxMode != MsxMode::Screen12 && bits_per_pixel_ == 8) {
      context_.sink.EmitPixels(1, row, line.data(), static_cast<int>(line.size()));
    } else {
      HandOutLine(row, colours_);
    }
  }

  // A continuous stream of Columns x Rows pixels: a row begins where the one before it
  // ended, inside a byte if need be.
  void RunCopyForm() {
    const int pixels_per_byte = 8 / bits_per_pixel_;
    int slot = pixels_per_byte;  // the next pixel's place in the byte; a new byte first
    uint8_t byte = 0;
    bool byte_from_end = false;
    bool from_end = false;
    colours_.assign(static_cast<size_t>(picture_.Columns), 0);
    // The counter names the next row, after the last one too, but not after rows past the
    // end of the file.
    RowLoopTexts texts = MsxCopyRowTexts;
    HandOverRows(
        context_, picture_.Rows, destination_,
        [&](int row) {
          // Once the file has ended, every further byte is 26: the remaining rows follow
          // without reading, whatever the header promised.
          if (!from_end) {
            from_end = slot < pixels_per_byte ? byte_from_end : context_.input.AtEnd();
            if (from_end) {
              texts.count_past_last = false;
              slot %= pixels_per_byte;
            }
          }
          if (from_end) {
            RowFromEnd(row, slot);
            return;
          }
          ReadCopyRow(row, slot, byte, byte_from_end);
        },
        [](int) {}, texts);
  }

  // One row from the stream, from `slot` of the byte under way.
  void ReadCopyRow(int row, int& slot, uint8_t& byte, bool& byte_from_end) {
    const int pixels_per_byte = 8 / bits_per_pixel_;
    const int mask = (1 << bits_per_pixel_) - 1;
    for (int column = 1; column <= picture_.Columns; ++column) {
      if (slot == pixels_per_byte) {
        byte = context_.input.ReadByte();
        byte_from_end = context_.input.AtEnd();
        slot = 0;
      }
      // The bits of the last byte beyond the picture are padding, not pixels.
      const int shift = 8 - bits_per_pixel_ * (slot + 1);
      ++slot;
      HandOut(column, static_cast<uint8_t>((byte >> shift) & mask));
    }
    if (palette_ == nullptr) context_.sink.EmitPixels(1, row, colours_.data(), picture_.Columns);
  }

  // A row made of end-of-file bytes that starts at `slot` of a byte, which it moves on.
  // The rows repeat with the byte, so there are at most as many different rows as pixels
  // in a byte, each made once.
  void RowFromEnd(int row, int& slot) {
    const int pixels_per_byte = 8 / bits_per_pixel_;
    const int mask = (1 << bits_per_pixel_) - 1;
    const int columns = picture_.Columns;
    std::vector<uint8_t>& colours = rows_from_end_[slot];
    if (colours.empty()) {
      colours.resize(columns);
      for (int index = 0; index < columns; ++index) {
        const int place = (slot + index) % pixels_per_byte;
        colours[index] = static_cast<uint8_t>(
            (InputStream::EndOfData >> (8 - bits_per_pixel_ * (place + 1))) & mask);
      }
      if (palette_ != nullptr) {
        for (int index = 0; index < columns && index < pixels_per_byte; ++index)
          (*palette_)[colours[index]].Used = true;
      }
    }
    if (palette_ == nullptr) context_.sink.EmitPixels(1, row, colours.data(), columns);
    slot = (slot + columns) % pixels_per_byte;
  }

  Reading& context_;
  const PictureInfo& picture_;
  DestinationKind destination_;
  bool yjk_as_colours_;
  std::vector<uint8_t> rgb_;
  PaletteTable* palette_;
  const PaletteTable* shown_;
  const Pages* pages_;
  int bits_per_pixel_;
  std::vector<uint8_t> colours_;  // one line's colours
  std::array<std::vector<uint8_t>, 8> rows_from_end_;  // the COPY form's, by the slot they start at
  std::array<std::array<uint8_t, 8>, 256> unpacked_{};  // a byte's pixels, of a packed screen
  std::array<bool, 256> bytes_seen_{};  // in the analysis of a packed screen
};

struct BsaveRange {
  bool marked = false;
  uint16_t start = 0;
  uint16_t end = 0;
};

// The BSAVE header: Columns by screen, Rows from the byte count.
BsaveRange ReadBsaveHeader(Reading& context, InputStream& input, PictureInfo& picture,
                           DestinationKind destination) {
  if (input.FileSize() < BsaveHeaderSize) RefuseShortHeader(context, input.FileSize(), BsaveHeaderSize, destination);
  picture.Columns = static_cast<int16_t>(MsxColumns(MsxPart(picture).MsxMode));
  const bool marked = input.ReadByte() == BsaveMarker;
  uint16_t start = input.ReadWord();
  uint16_t end = input.ReadWord();
  if (!marked) {
    if (!context.Ask().ReadWithoutMsxHeader()) ReportError(context, ErrorCode::NotMsx, Severity::Fatal, destination);
    // The five bytes read stay read: the picture starts after the seventh.
    start = 0;
    end = AssumedEnd;
  }
  const uint16_t byte_count = static_cast<uint16_t>(end - start + 1);
  // Whole multiples of Columns bytes make rows; a palette or sprite area saved along
  // with the picture shows as further rows.
  int rows = byte_count / picture.Columns;
  switch (MsxBitsPerPixel(MsxPart(picture).MsxMode)) {
    case 4: rows *= 2; break;
    case 2: rows *= 4; break;
    default: break;
  }
  if (rows < 1) ReportError(context, ErrorCode::NotMsx, Severity::Fatal, destination);
  picture.Rows = static_cast<int16_t>(rows);
  input.ReadWord();  // execution address
  return {marked, start, end};
}

// The palette table, when a marked BSAVE image of screen 5, 6 or 7 reaches over it and the
// file holds it; screen 8 has no palette. Leaves the stream where the picture begins.
std::optional<SavedPaletteTable> ReadSavedPaletteTable(InputStream& input, const PictureInfo& picture,
                                                       const BsaveRange& range) {
  const MsxMode mode = MsxPart(picture).MsxMode;
  if (!range.marked || (mode != MsxMode::Screen5 && mode != MsxMode::Screen6 && mode != MsxMode::Screen7)) {
    return std::nullopt;
  }
  const uint16_t address = PaletteTableAddress(mode);
  if (range.start > address || range.end < address + PaletteTableSize - 1) return std::nullopt;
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
void ReadCopyHeader(Reading& context, PictureInfo& picture, DestinationKind destination) {
  const uint64_t file_size = context.input.FileSize();
  if (file_size < CopyHeaderSize) RefuseShortHeader(context, file_size, CopyHeaderSize, destination);
  const uint16_t width = context.input.ReadWord();
  const uint16_t height = context.input.ReadWord();
  if (width == 0 || height == 0 || width > 0x7FFF || height > 0x7FFF) {
    ReportError(context, ErrorCode::NotMsx, Severity::Fatal, destination);
  }
  const uint64_t needed = (uint64_t{width} * height * static_cast<uint64_t>(MsxBitsPerPixel(MsxPart(picture).MsxMode)) + 7) / 8;
  if (needed > 2 * (file_size - CopyHeaderSize) + ClaimSlack) RefuseLargeClaim(context, width, height, file_size, destination);
  picture.Columns = width;
  picture.Rows = height;
}

// The other page of an interlaced pair: the name with its last character, 0 or 1, turned.
std::string PartnerName(const std::string& name) {
  std::string partner = name;
  partner.back() = partner.back() == '0' ? '1' : '0';
  return partner;
}

bool IsEvenPage(const std::string& name) { return name.back() == '0'; }

uint8_t PeekMarker(InputStream& input) {
  input.SeekStart();
  const uint8_t marker = input.ReadByte();
  input.SeekStart();
  return marker;
}

// A compressed page, or a page of a pair, is read into memory first.
bool UsesPages(Reading& context, const PictureInfo& picture) {
  return !MsxPart(picture).MsxCopyForm && (MsxPart(picture).MsxInterlaced || PeekMarker(context.input) == CompressedMarker);
}

void ReportPageFault(Reading& context, const ScreenPage& page, const std::string& name,
                     DestinationKind destination) {
  if (page.fault == PageFault::Truncated) {
    ReportError(context, ErrorCode::MsxTruncated, Severity::NotFatal, destination, Printable(name));
  } else if (page.fault == PageFault::PastScreen) {
    ReportError(context, ErrorCode::MsxPastScreen, Severity::NotFatal, destination, Printable(name));
  }
}

// One page in the analysis pass: a compressed one expanded, a BSAVE one (a page of a pair)
// by its header, as the screen shows it.
ScreenPage ScanPage(Reading& context, InputStream& input, const PictureInfo& picture,
                    DestinationKind destination, std::optional<SavedPaletteTable>& saved) {
  input.SeekStart();
  if (input.ReadByte() == CompressedMarker) {
    if (input.FileSize() < BsaveHeaderSize) RefuseShortHeader(context, input.FileSize(), BsaveHeaderSize, destination);
    ScreenPage page = ReadCompressedPage(input, MsxPart(picture).MsxMode);
    ReportPageFault(context, page, input.Name(), destination);
    if (page.rows < 1) ReportError(context, ErrorCode::NotMsx, Severity::Fatal, destination);
    saved = page.palette_table;
    return page;
  }
  input.SeekStart();
  PictureInfo probe = picture;
  const BsaveRange range = ReadBsaveHeader(context, input, probe, destination);
  saved = ReadSavedPaletteTable(input, probe, range);
  return ReadPlainPage(input, MsxPart(picture).MsxMode, std::min<int>(probe.Rows, ShownLines));
}

void ScanPages(Reading& context, PictureInfo& picture, PaletteTable& palette, DestinationKind destination) {
  Pages pages;
  std::optional<SavedPaletteTable> saved;
  const std::string name = context.input.Name();
  ScreenPage own = ScanPage(context, context.input, picture, destination, saved);
  if (MsxPart(picture).MsxInterlaced) {
    const std::string partner_name = PartnerName(name);
    const std::unique_ptr<InputStream> partner = context.Beside().Open(partner_name);
    std::optional<SavedPaletteTable> partner_saved;
    ScreenPage other = ScanPage(context, *partner, picture, destination, partner_saved);
    if (other.rows != own.rows) {
      ReportError(context, ErrorCode::MsxPairSizes, Severity::Fatal, destination,
                  Printable(name) + " " + std::to_string(own.rows) + " rijen, " + Printable(partner_name) + " " +
                      std::to_string(other.rows));
    }
    pages.pair = true;
    const bool even = IsEvenPage(name);
    pages.even = std::move(even ? own : other);
    pages.odd = std::move(even ? other : own);
  } else {
    pages.even = std::move(own);
  }
  picture.Columns = static_cast<int16_t>(MsxColumns(MsxPart(picture).MsxMode));
  picture.Rows = static_cast<int16_t>(pages.even.rows * (pages.pair ? 2 : 1));
  SetUpMsxPalette(context, picture, palette, destination, saved ? &*saved : nullptr);
  PixelPass(context, picture, destination, &palette, &pages).Run();
}

// One page in a conversion: the header of a BSAVE page skipped unchecked, its rows those
// the analysis found.
ScreenPage DecodePage(InputStream& input, const PictureInfo& picture, int rows) {
  input.SeekStart();
  if (input.ReadByte() == CompressedMarker) return ReadCompressedPage(input, MsxPart(picture).MsxMode);
  input.SeekTo(BsaveHeaderSize);
  return ReadPlainPage(input, MsxPart(picture).MsxMode, rows);
}

void DecodePages(Reading& context, const PictureInfo& picture, DestinationKind destination,
                 const PaletteTable& shown) {
  Pages pages;
  const int rows = MsxPart(picture).MsxInterlaced ? picture.Rows / 2 : picture.Rows;
  ScreenPage own = DecodePage(context.input, picture, rows);
  if (MsxPart(picture).MsxInterlaced) {
    const std::unique_ptr<InputStream> partner = context.Beside().Open(PartnerName(context.input.Name()));
    ScreenPage other = DecodePage(*partner, picture, rows);
    pages.pair = true;
    const bool even = IsEvenPage(context.input.Name());
    pages.even = std::move(even ? own : other);
    pages.odd = std::move(even ? other : own);
  } else {
    pages.even = std::move(own);
  }
  PixelPass(context, picture, destination, nullptr, &pages, &shown).Run();
}

// A page of a pair whose partner is not there is read as a page of its own.
void CheckPartner(Reading& context, PictureInfo& picture) {
  if (MsxPart(picture).MsxCopyForm || !MsxPart(picture).MsxInterlaced) return;
  const std::string partner = PartnerName(context.input.Name());
  if (context.Beside().Exists(partner)) return;
  context.Tell().Write("De andere helft van het interlace plaatje (" + Printable(partner) +
                        ") ontbreekt: een enkele pagina\n");
  MsxPart(picture).MsxInterlaced = false;
}

// Screens 2 and 4: the video memory the file holds, from its start address on (the rest
// zero), read whole, as the tables lie all over it. The analysis pass checks the header.
std::vector<uint8_t> ReadTmsMemory(Reading& context, PictureInfo& picture, DestinationKind destination,
                                   bool check_header) {
  InputStream& input = context.input;
  input.SeekStart();
  uint16_t start = 0;
  uint16_t end = TmsMemorySize - 1;
  if (check_header) {
    const BsaveRange range = ReadBsaveHeader(context, input, picture, destination);
    if (range.marked) {
      start = range.start;
      end = range.end;
    }
  } else {
    const bool marked = input.ReadByte() == BsaveMarker;
    const uint16_t first = input.ReadWord();
    const uint16_t last = input.ReadWord();
    input.ReadWord();
    if (marked) {
      start = first;
      end = last;
    }
  }
  picture.Columns = TmsColumns;
  picture.Rows = TmsRows;
  std::vector<uint8_t> memory(0x4000, 0);
  for (uint32_t address = start; address <= end && address < memory.size(); ++address) {
    const uint8_t byte = input.ReadByte();
    if (input.AtEnd()) break;
    memory[address] = byte;
  }
  return memory;
}

// The palette table a screen 4 image holds at 1B80, when it holds one (not all zero).
std::optional<SavedPaletteTable> TmsPaletteTableOf(const PictureInfo& picture, const std::vector<uint8_t>& memory) {
  if (MsxPart(picture).MsxMode != MsxMode::Screen4) return std::nullopt;
  SavedPaletteTable table{};
  std::copy_n(memory.begin() + TmsPaletteTable, PaletteTableSize, table.begin());
  if (std::all_of(table.begin(), table.end(), [](uint8_t byte) { return byte == 0; })) return std::nullopt;
  return table;
}

// Screens 2 and 4 to the sink (or, in the analysis pass, the colours used), row by row
// with the progress lines and the early stop of a key press.
void HandOutTms(Reading& context, const std::vector<uint8_t>& memory, DestinationKind destination,
                PaletteTable* palette) {
  const std::vector<uint8_t> colours = DecodeTmsPicture(memory);
  HandOverRows(
      context, TmsRows, destination,
      [&](int row) {
        const uint8_t* line = colours.data() + static_cast<size_t>(row - 1) * TmsColumns;
        if (palette != nullptr) {
          // Sixteen colours at most: a bit each, then their marks once a row.
          unsigned used = 0;
          for (const uint8_t* colour = line; colour != line + TmsColumns; ++colour) used |= 1u << *colour;
          for (int colour = 0; colour < 16; ++colour) {
            if ((used >> colour & 1u) != 0) (*palette)[colour].Used = true;
          }
        } else {
          context.sink.EmitPixels(1, row, line, TmsColumns);
        }
      },
      [](int) {}, MsxRowTexts);
}

}  // namespace

void ScanMsx(Reading& context, PictureInfo& picture, PaletteTable& palette, OutputSettings settings) {
  const DestinationKind destination = settings.DestinationKind;
  context.input.SeekStart();
  if (IsTmsMode(MsxPart(picture).MsxMode)) {
    const std::vector<uint8_t> memory = ReadTmsMemory(context, picture, destination, true);
    const std::optional<SavedPaletteTable> saved = TmsPaletteTableOf(picture, memory);
    SetUpMsxPalette(context, picture, palette, destination, saved ? &*saved : nullptr);
    HandOutTms(context, memory, destination, &palette);
    return;
  }
  CheckPartner(context, picture);
  if (UsesPages(context, picture)) {
    ScanPages(context, picture, palette, destination);
    return;
  }
  std::optional<SavedPaletteTable> saved;
  if (MsxPart(picture).MsxCopyForm) {
    ReadCopyHeader(context, picture, destination);
  } else {
    saved = ReadSavedPaletteTable(context.input, picture,
                                  ReadBsaveHeader(context, context.input, picture, destination));
  }
  SetUpMsxPalette(context, picture, palette, destination, saved ? &*saved : nullptr);
  PixelPass(context, picture, destination, &palette).Run();
}

void DecodeMsx(Reading& context, PictureInfo picture, OutputSettings settings,
               PaletteTable palette) {
  InputStream& input = context.input;
  if (IsTmsMode(MsxPart(picture).MsxMode)) {
    HandOutTms(context, ReadTmsMemory(context, picture, settings.DestinationKind, false),
               settings.DestinationKind, nullptr);
    return;
  }
  if (UsesPages(context, picture)) {
    DecodePages(context, picture, settings.DestinationKind, palette);
    return;
  }
  input.SeekStart();
  const int header_size = MsxPart(picture).MsxCopyForm ? CopyHeaderSize : BsaveHeaderSize;
  for (int skipped = 0; skipped < header_size; ++skipped) input.ReadByte();
  PixelPass(context, picture, settings.DestinationKind, nullptr, nullptr, &palette).Run();
}

}  // namespace murv
