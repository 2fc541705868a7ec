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

#include "console/errors.h"
#include "driver/context.h"
#include "formats/pcx/pcx_packets.h"
#include "formats/pcx/pcx_true_colour.h"
#include "screen/row_hand_over.h"

namespace murv {

namespace {

constexpr uint8_t RunMarker = PcxRunMarker;
constexpr int RowCapacity = 1024;  // the row buffer: wider pictures are refused
constexpr int ErrorUnsupportedVersion = 9;
constexpr int ErrorUnknownFormat = PcxErrorUnknownFormat;
constexpr int ErrorTooWide = 14;

struct PcxHeader {
  bool encoded = true;  // run-length coded; encoding 0 stores the rows as they are
  int bits_per_pixel = 0;
  int planes = 0;
  int bytes_per_line = 0;
  int16_t width = 0;
  int16_t height = 0;
};

// Reads and checks the header fields the reader needs; the palette is filled only when
// one is given. Every failure is fatal.
PcxHeader ReadHeader(Context& context, DestinationKind destination, PaletteTable* palette) {
  InputStream& input = context.input;
  PcxHeader header;
  const uint8_t manufacturer = input.ReadByte();
  if (manufacturer != 10)
    ReportError(context, ErrorUnsupportedVersion, Severity::Fatal, destination);
  const uint8_t version = input.ReadByte();
  if (version < 1 || version > 5) {
    ReportError(context, ErrorUnsupportedVersion, Severity::Fatal, destination);
  }
  const uint8_t encoding = input.ReadByte();
  if (encoding > 1) ReportError(context, ErrorUnknownFormat, Severity::Fatal, destination);
  header.encoded = encoding == 1;
  header.bits_per_pixel = input.ReadByte();
  if (header.bits_per_pixel != 8 && header.bits_per_pixel != 4 && header.bits_per_pixel != 2 &&
      header.bits_per_pixel != 1) {
    ReportError(context, ErrorUnknownFormat, Severity::Fatal, destination);
  }
  const int16_t x_min = static_cast<int16_t>(input.ReadWord());
  const int16_t y_min = static_cast<int16_t>(input.ReadWord());
  const int16_t x_max = static_cast<int16_t>(input.ReadWord());
  const int16_t y_max = static_cast<int16_t>(input.ReadWord());
  header.width = static_cast<int16_t>(x_max - x_min + 1);
  header.height = static_cast<int16_t>(y_max - y_min + 1);
  if (header.width > RowCapacity) ReportError(context, ErrorTooWide, Severity::Fatal, destination);
  // An edge below its opposite edge gives no picture at all.
  if (header.width < 1 || header.height < 1) {
    ReportError(context, ErrorUnknownFormat, Severity::Fatal, destination);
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
    ReportError(context, ErrorUnknownFormat, Severity::Fatal, destination);
  header.bytes_per_line = input.ReadWord();
  return header;
}

// A byte of a bit plane as eight bytes of 0 or 1 in memory order, the leftmost pixel (the
// top bit) first.
uint64_t SpreadBits(uint8_t bits) {
  static const std::array<uint64_t, 256> spread = [] {
    std::array<uint64_t, 256> table{};
    for (int value = 0; value < 256; ++value) {
      uint8_t pixels[8];
      for (int bit = 0; bit < 8; ++bit) pixels[bit] = (value & (0x80 >> bit)) ? 1 : 0;
      std::memcpy(&table[value], pixels, 8);
    }
    return table;
  }();
  return spread[bits];
}

// Decodes every row from offset 128 and hands it over: marks colours in the analysis,
// emits pixels in a conversion.
class RowDecoder {
 public:
  RowDecoder(Context& context, const PcxHeader& header, DestinationKind destination)
      : context_(context), input_(context.input), header_(header), destination_(destination) {
    // 8-bit rows take bytes-per-line bytes when that is more than the width: writers pad
    // odd widths with a filler byte, which is dropped.
    row_length_ = std::max<int>(header.width, header.bytes_per_line);
    bits_per_plane_line_ = header.bytes_per_line * 8;
  }

  void Run(PaletteTable* palette) {
    input_.SeekHeaderEnd();
    HandOverRows(
        context_, header_.height, destination_, [this](int) { DecodeRow(); },
        [this, palette](int row) { HandOver(row, palette); });
  }

 private:
  void DecodeRow() {
    // Past the end of the file every byte is 26, so every further row is the same: decode
    // it once. This keeps a header that promises far more than the file holds cheap.
    const bool from_end = input_.AtEnd();
    if (from_end && end_row_ready_) {
      row_ = end_row_;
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
      row_.fill(0);
      DecodePackedPixels();
    } else {
      row_.fill(0);
      DecodePlanes();
    }
    if (from_end) {
      end_row_ = row_;
      end_row_ready_ = true;
    }
  }

  int ReadPacket(uint8_t& data) { return ReadPcxPacket(input_, header_.encoded, data); }

  void DecodeBytes() {
    int position = 1;
    while (position <= row_length_) {
      // Fast path while two bytes are buffered and a whole run fits the row store: no
      // branch on the kind of packet, and every run is stored as 64 bytes (the store has
      // room for that), of which the next packet overwrites what is too many.
      size_t available = 0;
      const uint8_t* bytes = input_.Buffered(available);
      size_t used = 0;
      while (available - used >= 2 && position <= RowCapacity && position <= row_length_) {
        // Where eight bytes are buffered: the single bytes before the first count
        // (11xxxxxx) among them are copied at once, and that run follows.
        if (std::endian::native == std::endian::little && available - used >= 8) {
          uint64_t eight = 0;
          std::memcpy(&eight, bytes + used, 8);
          const uint64_t counts = eight & (eight << 1) & 0x8080808080808080ull;
          const int singles = counts == 0 ? 8 : std::countr_zero(counts) / 8;
          if (position + singles - 1 <= row_length_) {
            // Eight bytes stored, of which those past the single ones are overwritten by
            // the packets that follow, or belong to no pixel.
            std::memcpy(row_.data() + (position - 1), bytes + used, 8);
            position += singles;
            used += static_cast<size_t>(singles);
            if (singles == 8 || position > row_length_ || available - used < 2) continue;
            const uint8_t count = bytes[used] & 0x3F;
            std::memset(row_.data() + (position - 1), bytes[used + 1], RunSlack);
            position += std::max<int>(count, 1);
            used += 2;
            continue;
          }
        }
        const uint8_t first = bytes[used];
        const bool is_run = (first & RunMarker) == RunMarker;
        const uint8_t data = is_run ? bytes[used + 1] : first;
        const int count = is_run ? std::max(first & 0x3F, 1) : 1;
        std::memset(row_.data() + (position - 1), data, RunSlack);
        position += count;
        used += 1 + static_cast<size_t>(is_run);
      }
      input_.Skip(used);
      if (position > row_length_) break;

      uint8_t data = 0;
      int count = ReadPacket(data);
      // Deliveries past the end of the row are dropped.
      const int stored_end = std::min({position + count, row_length_ + 1, RowCapacity + 1});
      if (position < stored_end) {
        std::fill(row_.begin() + (position - 1), row_.begin() + (stored_end - 1), data);
      }
      position += count;
      if (input_.AtEnd() && position <= row_length_) {
        // Past the end every packet is the single byte 26.
        int end = std::min(row_length_, RowCapacity);
        for (int index = position; index <= end; ++index) row_[index - 1] = InputStream::EndOfData;
        return;
      }
    }
    // What the fast path stored past the row belongs to no pixel.
    if (row_length_ < RowCapacity) std::fill(row_.begin() + row_length_, row_.end(), 0);
  }

  // Rows stored as they are: the row's bytes, of which those past the row store are read
  // and dropped.
  void CopyBytes() {
    int position = 1;
    while (position <= row_length_) {
      size_t available = 0;
      input_.Buffered(available);
      if (available == 0) {
        const uint8_t byte = input_.ReadByte();  // refills the buffer
        if (position <= RowCapacity) row_[position - 1] = byte;
        ++position;
        if (input_.AtEnd()) {
          // Past the end every byte is 26.
          const int end = std::min(row_length_, RowCapacity);
          for (; position <= end; ++position) row_[position - 1] = InputStream::EndOfData;
          break;
        }
        continue;
      }
      const uint8_t* bytes = input_.Buffered(available);
      const size_t wanted = static_cast<size_t>(row_length_ - position + 1);
      const size_t taken = std::min(available, wanted);
      if (position <= RowCapacity) {
        const size_t stored = std::min(taken, static_cast<size_t>(RowCapacity - position + 1));
        std::memcpy(row_.data() + (position - 1), bytes, stored);
      }
      input_.Skip(taken);
      position += static_cast<int>(taken);
    }
    if (row_length_ < RowCapacity) std::fill(row_.begin() + row_length_, row_.end(), 0);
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
      const int count = ReadPacket(data);
      for (int delivery = 0; delivery < count && line_bytes < header_.bytes_per_line; ++delivery) {
        for (int slot = 0; slot < pixels_per_byte; ++slot, ++position) {
          if (position > RowCapacity) continue;
          row_[position - 1] = static_cast<uint8_t>((data >> (8 - bits * (slot + 1))) & mask);
        }
        ++line_bytes;
      }
      if (input_.AtEnd() && line_bytes < header_.bytes_per_line) {
        // Past the end every byte is 26: the rest of the line follows without reading.
        constexpr uint8_t Data = InputStream::EndOfData;
        const int end = std::min(header_.bytes_per_line * pixels_per_byte, RowCapacity);
        for (; position <= end; ++position) {
          const int slot = (position - 1) % pixels_per_byte;
          row_[position - 1] = static_cast<uint8_t>((Data >> (8 - bits * (slot + 1))) & mask);
        }
        return;
      }
    }
  }

  void DecodePlanes() {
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
        if (plane <= 8 && data != 0 && bit_position <= RowCapacity) {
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
    constexpr uint8_t Data = InputStream::EndOfData;
    for (; plane <= header_.planes && plane <= 8; ++plane, plane_value <<= 1, bit_position = 1) {
      int end = std::min(bits_per_plane_line_, RowCapacity);
      for (int position = bit_position; position <= end; ++position) {
        if (Data & (0x80 >> ((position - 1) % 8)))
          row_[position - 1] |= static_cast<uint8_t>(plane_value);
      }
    }
  }

  void HandOver(int row, PaletteTable* palette) {
    if (destination_ == DestinationKind::Analysis) {
      // The colours of the row, marked in the palette once for the row. Rows of at most
      // two bits a pixel hold at most four values: each is looked for along the whole row,
      // many pixels at a time.
      std::array<bool, 256> seen{};
      const int value_bits = header_.bits_per_pixel * std::min(header_.planes, 8);
      const int width = header_.width;
      const uint8_t* const pixels = row_.data();
      if (value_bits <= 2) {
        for (int value = 0; value < (1 << value_bits); ++value) {
          const uint8_t wanted = static_cast<uint8_t>(value);
          uint8_t found = 0;
          for (int column = 0; column < width; ++column)
            found = static_cast<uint8_t>(found | (pixels[column] == wanted));
          seen[value] = found != 0;
        }
      } else {
        // Eight pixels from one load.
        int column = 0;
        for (; column + 8 <= width; column += 8) {
          uint64_t eight = 0;
          std::memcpy(&eight, pixels + column, 8);
          for (int pixel = 0; pixel < 8; ++pixel) seen[(eight >> (8 * pixel)) & 0xFF] = true;
        }
        for (; column < width; ++column) seen[pixels[column]] = true;
      }
      for (int colour = 0; colour < 256; ++colour) {
        if (seen[colour]) (*palette)[colour].Used = (*palette)[colour].Defined = true;
      }
      return;
    }
    context_.sink.EmitPixels(1, row, row_.data(), header_.width);
  }

  Context& context_;
  InputStream& input_;
  PcxHeader header_;
  DestinationKind destination_;
  int row_length_ = 0;
  int bits_per_plane_line_ = 0;
  // The row, with room after it for the longest run the fast path stores at once.
  static constexpr int RunSlack = 64;
  std::array<uint8_t, RowCapacity + RunSlack> row_{};
  std::array<uint8_t, RowCapacity + RunSlack> end_row_{};
  bool end_row_ready_ = false;
};

TrueColourPcxLayout TrueColour(const PcxHeader& header) {
  return {header.width, header.height, header.planes, header.bytes_per_line, header.encoded};
}

}  // namespace

void ScanPcx(Context& context, PictureInfo& picture, PaletteTable& palette,
             OutputSettings settings) {
  const DestinationKind destination = settings.DestinationKind;
  context.input.SeekStart();
  const PcxHeader header = ReadHeader(context, destination, &palette);
  if (IsTrueColourPcx(header.bits_per_pixel, header.planes)) {
    ScanTrueColourPcx(context, TrueColour(header), picture, palette, destination);
    return;
  }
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

void DecodePcx(Context& context, PictureInfo /*picture*/, OutputSettings settings,
               PaletteTable palette) {
  context.input.SeekStart();
  const PcxHeader header = ReadHeader(context, settings.DestinationKind, nullptr);
  if (IsTrueColourPcx(header.bits_per_pixel, header.planes)) {
    DecodeTrueColourPcx(context, TrueColour(header), palette, settings.DestinationKind);
    return;
  }
  RowDecoder(context, header, settings.DestinationKind).Run(nullptr);
}

}  // namespace murv
