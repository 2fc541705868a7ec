// The PNG destination: an indexed PNG of the region at the smallest bit depth (1, 2, 4 or 8)
// that holds the colour numbers the picture uses, with the picture's palette. Colour
// numbers are kept, so the file read back gives the same numbers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "driver/writer.h"

namespace murv {

struct PngWriting;

class PngWriter final : public Writer {
 public:
  PngWriter();
  ~PngWriter() override;
  void Open(Context& context, const OutputSettings& settings, const PictureInfo& picture,
            const PaletteTable& palette) override;
  void Pixel(int column, int row, uint8_t colour) override;
  void Pixels(int column, int row, const uint8_t* colours, int count) override;
  void Finish(const PaletteTable& palette) override;

 private:
  // Writes the rows before `row` (those that never came are colour 0).
  void WriteRowsBefore(int row);
  void Failed();

  Context* context_ = nullptr;
  std::unique_ptr<PngWriting> writing_;
  int width_ = 0;
  int height_ = 0;
  int rows_written_ = 0;
  std::vector<uint8_t> row_;
  bool failed_ = false;
};

}  // namespace murv
