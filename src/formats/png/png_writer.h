// The PNG destination: an indexed PNG of the region at the smallest bit depth (1, 2, 4 or 8)
// that holds the colour numbers the picture uses, with the picture's palette. Colour
// numbers are kept, so the file read back gives the same numbers. A picture whose pixels
// come with their own colours (more than a palette holds) is written in true colour: the
// first row tells which.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "picture/registry.h"
#include "picture/writer.h"

namespace murv {

struct PngWriting;

class PngWriter final : public Writer {
 public:
  PngWriter();
  ~PngWriter() override;
  void Open(Writing& context, const OutputSettings& settings, const PictureInfo& picture,
            const PaletteTable& palette) override;
  void Pixel(int column, int row, uint8_t colour) override;
  void Pixels(int column, int row, const uint8_t* colours, int count) override;
  bool TakesTrueColour() const override { return true; }
  bool TakesTrueColourFor(const OutputSettings& /*settings*/) const override { return true; }
  void TrueColourPixels(int column, int row, const uint8_t* rgb, int count) override;
  bool TakesAlpha() const override { return takes_alpha_; }
  void TrueColourAlphaPixels(int column, int row, const uint8_t* rgba, int count) override;
  void Finish(const PaletteTable& palette) override;

 private:
  // Writes the header once the first row tells the kind: colour numbers or true colour,
  // with alpha or without.
  void Start(bool true_colour, bool alpha = false);
  int PixelBytes() const { return true_colour_ ? (alpha_ ? 4 : 3) : 1; }
  // Writes the rows before `row` (those that never came are colour 0, or black).
  void WriteRowsBefore(int row);
  void Failed();

  Writing* context_ = nullptr;
  std::unique_ptr<PngWriting> writing_;
  int width_ = 0;
  int height_ = 0;
  int rows_written_ = 0;
  std::vector<uint8_t> row_;
  bool failed_ = false;
  bool started_ = false;
  bool true_colour_ = false;
  bool alpha_ = false;        // the file is red, green, blue and alpha
  bool takes_alpha_ = false;  // the run keeps transparent pixels
  int bit_depth_ = 8;
  int palette_count_ = 0;
  int transparent_ = -1;  // the colour number left transparent, or -1
  std::vector<uint8_t> palette_;  // red, green and blue of each colour number
};

extern const DestinationChoice PngDestination;

}  // namespace murv
