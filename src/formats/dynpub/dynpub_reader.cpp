// Dynamic Publisher pages (.PCT): a monochrome page of 512 x 704 pixels.
//
//   0    24 bytes  "DYNAMIC PUBLISHER SCREEN" or "E U R O PUBLISHER SCREEN"
//   24   360 bytes rest of the header, not needed
//   384  704 rows, each 64 bytes taken from packets:
//          1ccccccc d      the byte d taken ccccccc + 1 times
//          0ccccccc d...   ccccccc + 1 bytes taken as they stand
//        a row ends with the packet that brings it to 64 bytes or more.
// A byte gives eight pixels: bits 3..0 first, then bits 7..4; a set bit is black.
#include "formats/dynpub/dynpub_reader.h"

#include <array>
#include <string>
#include <string_view>

#include "console/errors.h"
#include "console/printable.h"
#include "formats/stage.h"
#include "formats/row_hand_over.h"

namespace murv {

namespace {

constexpr size_t IdentificationLength = 24;
constexpr std::string_view Identification = "DYNAMIC PUBLISHER SCREEN";
constexpr std::string_view EuropeanIdentification = "E U R O PUBLISHER SCREEN";
constexpr int HeaderSize = 384;
constexpr int PageColumns = 512;
constexpr int PageRows = 704;
constexpr int BytesPerRow = PageColumns / 8;
constexpr uint8_t RunBit = 0x80;  // 1ccccccc: a run of ccccccc + 1; else a literal

class RowDecoder {
 public:
  explicit RowDecoder(InputStream& input) : input_(input) {}

  // Reads the packets of one row into the row buffer. A row begun past the file's end is
  // all end-of-file bytes, the same every time: it is decoded once.
  void DecodeRow() {
    const bool from_end = input_.AtEnd();
    if (from_end && end_row_made_) {
      row_ = end_row_;
      return;
    }
    DecodePackets();
    if (from_end) {
      end_row_ = row_;
      end_row_made_ = true;
    }
  }

  const uint8_t* Row() const { return row_.data(); }

 private:
  void DecodePackets() {
    position_ = 0;
    int taken = 0;
    while (taken < BytesPerRow) {
      const uint8_t control = input_.ReadByte();
      const int count = (control & 0x7F) + 1;
      if (control & RunBit) {
        const uint8_t data = input_.ReadByte();
        for (int repeat = 0; repeat < count; ++repeat) Unpack(data);
      } else {
        for (int literal = 0; literal < count; ++literal) Unpack(input_.ReadByte());
      }
      taken += count;
    }
  }


  // Eight pixels, low half first; those the last packet delivers past the row's end are
  // dropped.
  void Unpack(uint8_t byte) {
    if (position_ >= PageColumns) return;
    for (int bit = 3; bit >= 0; --bit) row_[position_++] = (byte >> bit) & 1;
    for (int bit = 7; bit >= 4; --bit) row_[position_++] = (byte >> bit) & 1;
  }

  InputStream& input_;
  std::array<uint8_t, PageColumns> row_{};
  std::array<uint8_t, PageColumns> end_row_{};
  bool end_row_made_ = false;
  int position_ = 0;
};

}  // namespace

void ScanDynamicPublisher(Reading& context, PictureInfo& picture, PaletteTable& palette,
                          OutputSettings settings) {
  InputStream& input = context.input;
  input.SeekStart();
  if (input.FileSize() < HeaderSize) RefuseShortHeader(context, input.FileSize(), HeaderSize, settings.DestinationKind);
  std::string found;
  for (size_t index = 0; index < IdentificationLength; ++index) {
    found.push_back(static_cast<char>(input.ReadByte()));
  }
  if (found != Identification && found != EuropeanIdentification) {
    // What was found above what was expected; the x marks show leading and trailing spaces.
    context.Tell().Write("\nx" + Printable(found) + "x\nx" + std::string(Identification) + "x\n");
    ReportError(context, ErrorCode::NotDynamicPublisher, Severity::Fatal, settings.DestinationKind);
  }
  picture.Columns = PageColumns;
  picture.Rows = PageRows;
  picture.Monochrome = true;
  for (int index = static_cast<int>(IdentificationLength); index < HeaderSize; ++index) {
    input.ReadByte();
  }
  palette[0] = {255, 255, 255, true, true};
  palette[1] = {0, 0, 0, true, true};
  for (int colour = 2; colour < 256; ++colour) {
    palette[colour].Defined = false;
    palette[colour].Used = false;
  }
}

void DecodeDynamicPublisher(Reading& context, PictureInfo /*picture*/, OutputSettings settings,
                            PaletteTable /*palette*/) {
  InputStream& input = context.input;
  input.SeekStart();
  for (int index = 0; index < HeaderSize; ++index) input.ReadByte();
  RowDecoder decoder(input);
  // A key that stops the page stays for the dialog that follows.
  HandOverRows(
      context, PageRows, settings.DestinationKind,
      [&](int row) {
        decoder.DecodeRow();
        context.sink.EmitPixels(1, row, decoder.Row(), PageColumns);
      },
      [](int) {}, RowLoopTexts{.finished = "\nGereed\n", .return_after_key_test = true});
}

}  // namespace murv
