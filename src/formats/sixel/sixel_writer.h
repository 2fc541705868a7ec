#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "picture/registry.h"
#include "picture/writer.h"

namespace murv {

class OutputStream;

// Sixel for a terminal, the LJ250 (colour) or the LA75 and LN03 (monochrome): bands of
// six output lines, each written as one run-length coded pass per colour present.
class SixelWriter final : public Writer {
 public:
  // The line and band store hold at least this many cells, and wider pictures a multiple.
  static constexpr int LineCells = 1024;
  static constexpr int BandLines = 6;
  static constexpr int NoColour = -1;

  void Open(Writing& context, const OutputSettings& settings, const PictureInfo& picture,
            const PaletteTable& palette) override;
  // The same onto `output` itself, for the terminal's images; `leave_transparent_out`: the
  // picture's transparent colour is left undrawn.
  void Open(OutputStream& output, const OutputSettings& settings, const PictureInfo& picture,
            const PaletteTable& palette, bool leave_transparent_out = false);
  void Pixel(int column, int row, uint8_t colour) override;
  void Pixels(int column, int row, const uint8_t* colours, int count) override;
  void Finish(const PaletteTable& palette) override;

 private:
  // `transparent`: the colour number left out, or -1.
  void ColourSetUp(const PictureInfo& picture, const std::array<bool, 256>& present, int transparent);
  void MonochromeSetUp(const std::array<bool, 256>& present);
  void WriteColourDefinition(const PaletteEntry& entry, int number);
  void CommitLine();
  void WriteBand();
  void EndBand();
  // One colour's pass; `blocks` marks the groups of 16 columns the colour occurs in.
  void WritePass(int colour, const uint8_t* sixels, uint64_t blocks);
  void WriteNumber(int value);

  OutputStream* output_ = nullptr;
  SixelDevice device_ = SixelDevice::None;
  int horizontal_ = 1;
  int vertical_ = 1;
  int width_ = 0;  // output columns: the region's width times the horizontal magnification
  int band_first_line_ = 1;
  int next_output_line_ = 1;
  int last_source_row_ = 1;
  // The declared height in the header, for a conversion stopped by a key.
  int height_offset_ = 0;
  int height_digits_ = 0;
  int rows_inside_picture_ = 0;
  int rows_received_ = 0;
  uint8_t fill_colour_ = 0;
  int skipped_colour_ = NoColour;
  // The run keeps transparent pixels: the picture's transparent colour is left undrawn.
  bool leaves_transparent_out_ = false;
  bool monochrome_ = false;
  PaletteTable palette_{};
  std::array<uint8_t, 256> colour_map_{};
  int colours_kept_ = 0;  // colours below it are their own sixel colour
  // The sixel colours cells can hold, when there are at most FewColours of them.
  static constexpr size_t FewColours = 8;
  std::vector<uint8_t> few_colours_;
  // The cells of a line: LineCells, or the width rounded up to a multiple of it. A colour's
  // blocks mask has 64 bits, so a block is a 64th of the line (16 columns at the least).
  int cells_ = LineCells;
  int block_columns_ = LineCells / 64;
  std::vector<uint8_t> line_;
  std::array<std::vector<uint8_t>, BandLines> band_;
  // One line of sixel bits per sixel colour (256 lines of sixel_stride_ each: the width
  // rounded up to 16 columns, so that a small picture clears little), built for each band
  // and cleared after it. Made at the first band that needs it (pictures of few colours
  // never do).
  int sixel_stride_ = 16;
  std::vector<uint8_t> sixels_;
  // A pass of a line too long for the output buffer is put together here.
  std::vector<uint8_t> pass_;
  std::vector<uint8_t> pass_cells_;  // a colour's sixels, for pictures of few colours
};

extern const DestinationChoice SixelDestination;

}  // namespace murv
