#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "picture/registry.h"
#include "picture/writer.h"

namespace murv {

class OutputStream;

// Version 5, run-length coded: 1 bit per pixel for pictures of at most two colours,
// otherwise 8 bits per pixel with the palette block at the end. A file asked to hold at
// most 16 colours (--colors) of a picture of 3 to 16 gets four planes of 1 bit, as EGA
// and VGA paint programs wrote them, with its colours in the header. Asked for 24 bits (--depth 24), it
// writes three planes of 8 (red, green, blue), every pixel its own colour.
class PcxWriter final : public Writer {
 public:
  void Open(Writing& context, const OutputSettings& settings, const PictureInfo& picture,
            const PaletteTable& palette) override;
  void Pixel(int column, int row, uint8_t colour) override;
  void Pixels(int column, int row, const uint8_t* colours, int count) override;
  bool TakesTrueColour() const override { return true_colour_; }
  bool TakesTrueColourFor(const OutputSettings& settings) const override { return settings.PcxTrueColour; }
  void TrueColourPixels(int column, int row, const uint8_t* rgb, int count) override;
  void Finish(const PaletteTable& palette) override;

 private:
  void WriteHeader(const PaletteTable& palette, const std::array<int, 16>& colour_with_number);
  void AddPixel(uint8_t colour);
  uint8_t GatherEight(const uint8_t* colours) const;
  void AddRuns(const uint8_t* bytes, int count);
  void AddToRun(uint8_t byte);
  void WriteRun();
  void AddBit(int bit);
  void EndRow();
  void StartRow(int row);
  void AddRunsInPieces(const uint8_t* bytes, int count);
  void EndPlanarRow();

  OutputStream* output_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int bits_per_pixel_ = 8;
  int planes_ = 1;
  // Four planes: the row's colour numbers (0 to 15), split into planes at its end.
  std::vector<uint8_t> planar_row_;
  int bytes_per_line_ = 0;
  std::array<uint8_t, 256> new_number_{};
  int odd_colour_ = -1;  // the only colour with its number, -1 when there is none
  uint64_t odd_number_ = 0;
  uint8_t run_value_ = 0;
  int run_count_ = 0;
  uint8_t gathered_byte_ = 0;
  int gathered_bits_ = 0;
  int row_bits_ = 0;
  int row_pixels_ = 0;
  int current_row_ = 1;
  int rows_started_ = 0;
  // Rows of the region that lie inside the picture: all of them arrive unless a key
  // press stops the conversion.
  int rows_inside_picture_ = 0;
  // 24 bits: the row's three plane lines, and the palette for pixels that come as numbers.
  bool true_colour_ = false;
  std::vector<uint8_t> rgb_planes_;
  PaletteTable palette_;
};

extern const DestinationChoice PcxDestination;

}  // namespace murv
