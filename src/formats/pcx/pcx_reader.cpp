// PCX: a 128-byte header, then run-length coded rows; 256-colour files end in a 769-byte
// palette block (a marker 12, then 256 red, green, blue triples).
//
//   offset  0  manufacturer 10        offset 12  resolution (ignored)
//           1  version 1..5                  16  16-colour palette, 48 bytes
//           2  encoding 1 (RLE), 0 (none)    64  reserved
//           3  bits per pixel per plane      65  number of planes
//           4  Xmin, Ymin, Xmax, Ymax        66  bytes per line of each plane
//
// A packet byte with both top bits set (11xxxxxx) is a count in its low six bits and is
// followed by the data byte; any other byte is a single data byte. Files of encoding 0
// store the rows as they are, every byte a data byte.
//
// Kinds read: 1 bit per pixel in one or more planes (the colour adds up a bit of each
// plane), 2 or 4 bits per pixel in one plane (CGA and EGA paint programs; the leftmost
// pixel in the top bits, colours from the header palette), 8 bits per pixel in one plane.
#include "formats/pcx/pcx_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "console/errors.h"
#include "formats/stage.h"
#include "console/size_check.h"
#include "formats/pcx/pcx_packets.h"
#include "formats/pcx/pcx_true_colour.h"
#include "formats/row_hand_over.h"

namespace murv {

namespace {

constexpr uint8_t RunMarker = PcxRunMarker;
constexpr int RowCapacity = 1024;  // the least the row store holds: the dialog's widest picture

struct PcxHeader {
  bool encoded = true;  // run-length coded; encoding 0 stores the rows as they are
  int bits_per_pixel = 0;
  int planes = 0;
  int bytes_per_line = 0;
  int width = 0;
  int height = 0;
};

// A file cut short keeps the rest of its rows as 26s, but a header whose rows need more
// than twice what the file's data could give (and more than a small picture's worth,
// ClaimSlack) describes no picture of that file. A packet of two bytes gives at most 63.
void CheckClaim(Reading& context, const PcxHeader& header, DestinationKind destination) {
  const uint64_t file_size = context.input.FileSize();
  const uint64_t data = file_size - InputStream::HeaderEnd;
  const uint64_t most = header.encoded ? data * 63 / 2 + 63 : data;
  const uint64_t row_bytes =
      std::max<uint64_t>(uint64_t(header.bytes_per_line) * std::max(header.planes, 1),
                         (uint64_t(header.width) * header.bits_per_pixel * std::max(header.planes, 1) + 7) / 8);
  if (row_bytes * uint64_t(header.height) > 2 * most + ClaimSlack) {
    RefuseLargeClaim(context, header.width, header.height, file_size, destination);
  }
}

// Reads and checks the header fields the reader needs; the palette is filled only when
// one is given. Every failure is fatal.
PcxHeader ReadHeader(Reading& context, DestinationKind destination, PaletteTable* palette) {
  InputStream& input = context.input;
  if (input.FileSize() < InputStream::HeaderEnd) {
    RefuseShortHeader(context, input.FileSize(), InputStream::HeaderEnd, destination);
  }
  PcxHeader header;
  const uint8_t manufacturer = input.ReadByte();
  if (manufacturer != 10)
    ReportError(context, ErrorCode::UnsupportedPcxVersion, Severity::Fatal, destination);
  const uint8_t version = input.ReadByte();
  if (version < 1 || version > 5) {
    ReportError(context, ErrorCode::UnsupportedPcxVersion, Severity::Fatal, destination);
  }
  const uint8_t encoding = input.ReadByte();
  if (encoding > 1) ReportError(context, ErrorCode::UnknownPcxFormat, Severity::Fatal, destination);
  header.encoded = encoding == 1;
  header.bits_per_pixel = input.ReadByte();
  if (header.bits_per_pixel != 8 && header.bits_per_pixel != 4 && header.bits_per_pixel != 2 &&
      header.bits_per_pixel != 1) {
    ReportError(context, ErrorCode::UnknownPcxFormat, Severity::Fatal, destination);
  }
  const int16_t x_min = static_cast<int16_t>(input.ReadWord());
  const int16_t y_min = static_cast<int16_t>(input.ReadWord());
  const int16_t x_max = static_cast<int16_t>(input.ReadWord());
  const int16_t y_max = static_cast<int16_t>(input.ReadWord());
  header.width = static_cast<int16_t>(x_max - x_min + 1);
  header.height = static_cast<int16_t>(y_max - y_min + 1);
  const SizeLimits limits = ReadingLimits(context);
  if (limits.of_budget) {
    // A batch run counts the edges as the unsigned words they are, so a file up to 65535
    // pixels wide or high is read when the budget allows it.
    header.width = static_cast<uint16_t>(x_max) - static_cast<uint16_t>(x_min) + 1;
    header.height = static_cast<uint16_t>(y_max) - static_cast<uint16_t>(y_min) + 1;
    if (header.width >= 1 && header.height >= 1) {
      CheckPictureSize(context, limits, header.width, header.height, destination);
    }
  } else if (header.width > RowCapacity ||
             (header.width < 1 && static_cast<uint16_t>(x_max) >= static_cast<uint16_t>(x_min))) {
    // Edges more than 32767 apart count past the signed word: too wide, not a broken file.
    ReportError(context, ErrorCode::TooWide, Severity::Fatal, destination);
  }
  // An edge below its opposite edge gives no picture at all.
  if (header.width < 1 || header.height < 1) {
    ReportError(context, ErrorCode::UnknownPcxFormat, Severity::Fatal, destination);
  }
  for (int skipped = 0; skipped < 4; ++skipped) input.ReadByte();
  for (int colour = 0; colour < 16; ++colour) {
    uint8_t red = input.ReadByte();
    uint8_t green = input.ReadByte();
    uint8_t blue = input.ReadByte();
    if (palette != nullptr) {
      (*palette)[colour].Red = red;
      (*palette)[colour].Green = green;
      (*palette)[colour].Blue = blue;
      (*palette)[colour].Defined = true;
    }
  }
  input.ReadByte();  // reserved
  header.planes = input.ReadByte();
  // Two and four bits per pixel come in one plane only.
  const bool packed = header.bits_per_pixel == 2 || header.bits_per_pixel == 4;
  if (packed && header.planes != 1)
    ReportError(context, ErrorCode::UnknownPcxFormat, Severity::Fatal, destination);
  header.bytes_per_line = input.ReadWord();
  CheckClaim(context, header, destination);
  return header;
}

// A byte of a bit plane as eight bytes of 0 or 1 in memory order, the leftmost pixel (the
// top bit) first.
constexpr std::array<uint64_t, 256> SpreadTable = [] {
  std::array<uint64_t, 256> table{};
  for (int value = 0; value < 256; ++value) {
    for (int bit = 0; bit < 8; ++bit) {
      const int shift = std::endian::native == std::endian::little ? 8 * bit : 8 * (7 - bit);
      table[value] |= static_cast<uint64_t>((value >> (7 - bit)) & 1) << shift;
    }
  }
  return table;
}();

uint64_t SpreadBits(uint8_t bits) { return SpreadTable[bits]; }

// Decodes every row from offset 128 and hands it over: marks colours in the analysis,
// emits pixels in a conversion.
class RowDecoder {
 public:
  RowDecoder(Reading& context, const PcxHeader& header, DestinationKind destination)
      : context_(context), input_(context.input), header_(header), destination_(destination) {
    // 8-bit rows take bytes-per-line bytes when that is more than the width: writers pad
    // odd widths with a filler byte, which is dropped.
    row_length_ = std::max<int>(header.width, header.bytes_per_line);
    bits_per_plane_line_ = header.bytes_per_line * 8;
    // Every pixel of the row and of each plane line is stored, and never fewer than 1024.
    capacity_ = std::max({RowCapacity, row_length_, bits_per_plane_line_});
    capacity_ = (capacity_ + 7) / 8 * 8;
    for (std::vector<uint8_t>* store : {&row_, &plane_lines_}) {
      store->assign(static_cast<size_t>(capacity_ + RunSlack), 0);
    }
  }

  void Run(PaletteTable* palette) {
    input_.SeekHeaderEnd();
    try {
      HandOverRows(
          context_, header_.height, destination_,
          [this](int) {
            if (!all_seen_) DecodeRow();
          },
          [this](int row) { HandOver(row); });
    } catch (...) {
      if (palette != nullptr) MarkSeen(*palette);
      throw;
    }
    if (palette != nullptr) MarkSeen(*palette);
  }

 private:
  void DecodeRow() {
    // Past the end of the file every byte is 26, so every further row is the same: decode
    // it once. This keeps a header that promises far more than the file holds cheap.
    // Once past the end the row store keeps that row: nothing else writes it.
    const bool from_end = input_.AtEnd();
    if (from_end && end_row_ready_) {
      repeated_row_ = true;
      return;
    }
    if (header_.bits_per_pixel == 8 && header_.planes == 1) {
      // Both fill every position of the row.
      if (header_.encoded) {
        DecodeBytes();
      } else {
        CopyBytes();
      }
    } else if (header_.bits_per_pixel == 2 || header_.bits_per_pixel == 4) {
      ClearRow(0);
      DecodePackedPixels();
    } else {
      ClearRow(0);
      DecodePlanes();
    }
    if (from_end) {
      end_row_ready_ = true;
    }
  }

  // The row store from `start` on set to 0, at memset's speed in every build.
  void ClearRow(int start) { std::memset(row_.data() + start, 0, row_.size() - static_cast<size_t>(start)); }

  int ReadPacket(uint8_t& data) { return ReadPcxPacket(input_, header_.encoded, data); }

  void DecodeBytes() {
    DecodeLine(row_.data(), row_length_, capacity_);
    // What the fast path stored past the row belongs to no pixel.
    if (row_length_ < capacity_) ClearRow(row_length_);
  }

  // Decodes `length` bytes of packets to `line`, which has room for RunSlack bytes after
  // the first `stored`: the bytes past those are read and dropped, and so are deliveries
  // past `length`. Past the end of the file every packet is the single byte 26.
  void DecodeLine(uint8_t* line, int length, int stored) {
    int done = 0;  // bytes delivered
    while (done < length) {
      size_t available = 0;
      const uint8_t* bytes = input_.Buffered(available);
      size_t used = 0;
      if constexpr (std::endian::native == std::endian::little) {
        // Fast path while ten bytes are buffered and eight more deliveries are stored:
        // the single bytes before the first count (11xxxxxx) among the next eight are
        // copied at once, and the run after them is stored as eight bytes, or as RunSlack
        // bytes when it is longer. Of what is stored, the next packets overwrite what is
        // too much, or it belongs to no pixel.
        const int fast_end = std::min(length, stored) - 8;
        const size_t buffered_end = available >= 9 ? available - 9 : 0;
        while (used < buffered_end && done <= fast_end) {
          uint64_t eight = 0;
          std::memcpy(&eight, bytes + used, sizeof eight);
          const uint64_t counts = eight & (eight << 1) & 0x8080808080808080ull;
          const int singles = std::countr_zero(counts) / 8;
          std::memcpy(line + done, &eight, sizeof eight);
          done += singles;
          used += static_cast<size_t>(singles);
          if (singles == 8) continue;
          const int count = bytes[used] & 0x3F;
          const uint8_t data = bytes[used + 1];
          const uint64_t run = 0x0101010101010101ull * data;
          std::memcpy(line + done, &run, sizeof run);
          if (count > 8) std::memset(line + done, data, RunSlack);
          done += count + static_cast<int>(count == 0);
          used += 2;
        }
      }
      input_.Skip(used);
      if (done >= length) break;

      uint8_t data = 0;
      const int count = ReadPacket(data);
      // Deliveries past the end of the line are dropped.
      const int stored_end = std::min({done + count, length, stored});
      if (done < stored_end) std::memset(line + done, data, static_cast<size_t>(stored_end - done));
      done += count;
      if (input_.AtEnd() && done < length) {
        // Past the end every packet is the single byte 26.
        const int end = std::min(length, stored);
        if (done < end) std::memset(line + done, InputStream::EndOfData, static_cast<size_t>(end - done));
        return;
      }
    }
  }

  // Rows stored as they are: the row's bytes, of which those past the row store are read
  // and dropped.
  void CopyBytes() {
    CopyLine(row_.data(), row_length_, capacity_);
    if (row_length_ < capacity_) ClearRow(row_length_);
  }

  // `length` bytes as they are to `line`, of which those past the first `stored` are read
  // and dropped. Past the end of the file every byte is 26.
  void CopyLine(uint8_t* line, int length, int stored) {
    int position = 1;
    while (position <= length) {
      size_t available = 0;
      input_.Buffered(available);
      if (available == 0) {
        const uint8_t byte = input_.ReadByte();  // refills the buffer
        if (position <= stored) line[position - 1] = byte;
        ++position;
        if (input_.AtEnd()) {
          // Past the end every byte is 26.
          const int end = std::min(length, stored);
          for (; position <= end; ++position) line[position - 1] = InputStream::EndOfData;
          break;
        }
        continue;
      }
      const uint8_t* bytes = input_.Buffered(available);
      const size_t wanted = static_cast<size_t>(length - position + 1);
      const size_t taken = std::min(available, wanted);
      if (position <= stored) {
        const size_t kept = std::min(taken, static_cast<size_t>(stored - position + 1));
        std::memcpy(line + (position - 1), bytes, kept);
      }
      input_.Skip(taken);
      position += static_cast<int>(taken);
    }
  }

  // Two or four bits per pixel in one plane line of bytes-per-line bytes, the leftmost
  // pixel in the top bits; what the last packet delivers past the line is dropped.
  void DecodePackedPixels() {
    const int bits = header_.bits_per_pixel;
    const int pixels_per_byte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    int position = 1;
    int line_bytes = 0;
    while (line_bytes < header_.bytes_per_line) {
      uint8_t data = 0;
      const int deliveries = std::min(ReadPacket(data), header_.bytes_per_line - line_bytes);
      int delivery = 0;
      for (; delivery < deliveries && position <= capacity_; ++delivery) {
        for (int slot = 0; slot < pixels_per_byte; ++slot, ++position) {
          if (position > capacity_) continue;
          row_[position - 1] = static_cast<uint8_t>((data >> (8 - bits * (slot + 1))) & mask);
        }
      }
      // What is delivered past the row store is dropped, all of it at once.
      position += (deliveries - delivery) * pixels_per_byte;
      line_bytes += deliveries;
      if (input_.AtEnd() && line_bytes < header_.bytes_per_line) {
        // Past the end every byte is 26: the rest of the line follows without reading.
        constexpr uint8_t Data = InputStream::EndOfData;
        const int end = std::min(header_.bytes_per_line * pixels_per_byte, capacity_);
        for (; position <= end; ++position) {
          const int slot = (position - 1) % pixels_per_byte;
          row_[position - 1] = static_cast<uint8_t>((Data >> (8 - bits * (slot + 1))) & mask);
        }
        return;
      }
    }
  }

  void DecodePlanes() {
    // Plane lines that fit the row store, of at most eight planes: the row's plane lines
    // are one line of bytes, and each group of eight pixels adds up a byte of each plane.
    const int planes = header_.planes;
    const int line_bytes = header_.bytes_per_line;
    if (planes >= 1 && planes <= 8 && line_bytes >= 1 && line_bytes * 8 <= capacity_) {
      if (header_.encoded) {
        DecodeLine(plane_lines_.data(), planes * line_bytes, planes * line_bytes);
      } else {
        CopyLine(plane_lines_.data(), planes * line_bytes, planes * line_bytes);
      }
      // Only the groups of the row's pixels are spread; the rest of each line is read and
      // dropped.
      const int groups = std::min(line_bytes, (header_.width + 7) / 8);
      for (int group = 0; group < groups; ++group) {
        uint64_t pixels = 0;
        for (int plane = 0; plane < planes; ++plane) {
          pixels |= SpreadBits(plane_lines_[static_cast<size_t>(plane * line_bytes + group)]) << plane;
        }
        std::memcpy(row_.data() + 8 * group, &pixels, sizeof pixels);
      }
      return;
    }
    // Plane lines are whole bytes, so every delivered byte covers eight bit positions of
    // one plane, starting at bit_position.
    int bit_position = 1;
    int plane = 1;
    unsigned plane_value = 1;
    for (;;) {
      uint8_t data = 0;
      int count = ReadPacket(data);
      // The byte's eight pixels as eight bytes of 0 or 1, times the plane's value (at
      // most 128, so no byte carries into the next).
      const uint64_t spread = SpreadBits(data);
      for (int delivery = 0; delivery < count; ++delivery) {
        if (plane <= 8 && data != 0 && bit_position <= capacity_) {
          // Bit positions start at 1 + 8 k, so a byte that starts inside the row ends inside it.
          uint64_t pixels = 0;
          std::memcpy(&pixels, row_.data() + (bit_position - 1), 8);
          pixels |= spread * plane_value;
          std::memcpy(row_.data() + (bit_position - 1), &pixels, 8);
        }
        bit_position += 8;
        if (bit_position > bits_per_plane_line_) {
          bit_position = 1;
          ++plane;
          plane_value = (plane_value << 1) & 0xFF;
          if (plane > header_.planes) return;  // the rest of this packet is dropped
        }
      }
      if (input_.AtEnd()) {
        FillPlanesFromEnd(bit_position, plane, plane_value);
        return;
      }
    }
  }

  // Past the end of the file every packet is the single byte 26: the rest of the row
  // follows without reading, whatever the header's plane count and line length.
  void FillPlanesFromEnd(int bit_position, int plane, unsigned plane_value) {
    // Bit positions start at 1 + 8 k and both ends are multiples of 8: eight pixels at a
    // time, as in DecodePlanes.
    const uint64_t spread = SpreadBits(InputStream::EndOfData);
    const int end = std::min(bits_per_plane_line_, capacity_);
    for (; plane <= header_.planes && plane <= 8; ++plane, plane_value <<= 1, bit_position = 1) {
      for (int position = bit_position; position <= end; position += 8) {
        uint64_t pixels = 0;
        std::memcpy(&pixels, row_.data() + (position - 1), 8);
        pixels |= spread * plane_value;
        std::memcpy(row_.data() + (position - 1), &pixels, 8);
      }
    }
  }

  void HandOver(int row) {
    if (destination_ == DestinationKind::Analysis) {
      // The row past the end repeated adds no colour its first hand-over did not.
      if (all_seen_ || repeated_row_) return;
      // The colours of the row, marked in the pass's table. Rows of at most four bits a
      // pixel hold at most 16 values: each not yet seen is looked for along the whole row,
      // many pixels at a time.
      const int value_bits = header_.bits_per_pixel * std::min(header_.planes, 8);
      const int width = header_.width;
      const uint8_t* const pixels = row_.data();
      if (value_bits <= 4) {
        for (int value = 0; value < (1 << value_bits); ++value) {
          if (!seen_[value]) seen_[value] = std::memchr(pixels, value, static_cast<size_t>(width)) != nullptr;
        }
      } else {
        for (int column = 0; column < width; ++column) seen_[pixels[column]] = true;
      }
      // Once every value a pixel can have is seen, the further rows add nothing: they are
      // counted off without being decoded.
      const auto values = seen_.begin() + (value_bits >= 8 ? 256 : 1 << value_bits);
      all_seen_ = std::find(seen_.begin(), values, false) == values;
      return;
    }
    context_.sink.EmitPixels(1, row, row_.data(), header_.width);
  }

  // The colours seen in the rows handed over, marked in the palette once for the pass.
  void MarkSeen(PaletteTable& palette) const {
    for (int colour = 0; colour < 256; ++colour) {
      if (seen_[colour]) palette[colour].Used = palette[colour].Defined = true;
    }
  }

  Reading& context_;
  InputStream& input_;
  PcxHeader header_;
  DestinationKind destination_;
  int row_length_ = 0;
  int bits_per_plane_line_ = 0;
  // The row, with room after it for the longest run the fast path stores at once.
  static constexpr int RunSlack = 64;
  int capacity_ = RowCapacity;  // pixels the row store holds, RunSlack more for the fast path
  std::vector<uint8_t> row_;
  std::vector<uint8_t> plane_lines_;  // the plane lines of a row
  bool end_row_ready_ = false;  // the row store holds the row made past the end
  bool repeated_row_ = false;   // and the current row is that row again
  bool all_seen_ = false;  // in the analysis: every value the rows can hold was seen
  std::array<bool, 256> seen_{};  // the colours of the rows handed over in the analysis
};

TrueColourPcxLayout TrueColour(const PcxHeader& header) {
  return {header.width, header.height, header.planes, header.bytes_per_line, header.encoded};
}

}  // namespace

void ScanPcx(Reading& context, PictureInfo& picture, PaletteTable& palette,
             OutputSettings settings) {
  const DestinationKind destination = settings.DestinationKind;
  context.input.SeekStart();
  const PcxHeader header = ReadHeader(context, destination, &palette);
  picture.Columns = header.width;
  picture.Rows = header.height;
  if (header.bits_per_pixel == 8) context.input.ReadTrailingPalette(palette);
  RowDecoder(context, header, destination).Run(&palette);
  if (header.bits_per_pixel == 1 && header.planes == 1) {
    picture.Monochrome = true;
    palette[0] = {0, 0, 0, true, palette[0].Used};
    palette[1] = {255, 255, 255, true, palette[1].Used};
    for (int colour = 2; colour < 16; ++colour) {
      palette[colour].Defined = false;
      palette[colour].Used = false;
    }
  }
}

WholePicture* ReadWholePcx(Reading& context, DestinationKind destination) {
  context.input.SeekStart();
  const PcxHeader header = ReadHeader(context, destination, nullptr);
  if (!IsTrueColourPcx(header.bits_per_pixel, header.planes)) return nullptr;
  return &ReadTrueColourPcx(context, TrueColour(header), destination);
}

void DecodePcx(Reading& context, PictureInfo /*picture*/, OutputSettings settings,
               PaletteTable /*palette*/) {
  context.input.SeekStart();
  const PcxHeader header = ReadHeader(context, settings.DestinationKind, nullptr);
  RowDecoder(context, header, settings.DestinationKind).Run(nullptr);
}

}  // namespace murv
