// The TERM destination: each picture shown in the terminal among its lines, fitted to the
// window (or to --cells) by the geometry stage, in the best protocol the terminal speaks
// (kitty, iTerm2, sixel, half blocks); with --grid side by side as a contact sheet, each
// picture's name under it. The run's sheet places the pictures one after the other; each
// picture's writer finds it in what it is given to write with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture/registry.h"
#include "picture/writer.h"
#include "platform/emulated_vga.h"

namespace murv {

class OutputStream;
class TerminalSheet;

class TerminalWriter final : public Writer {
 public:
  void Open(Writing& output, const OutputSettings& settings, const PictureInfo& picture,
            const PaletteTable& palette) override;
  void Pixel(int column, int row, uint8_t colour) override { Pixels(column, row, &colour, 1); }
  void Pixels(int column, int row, const uint8_t* colours, int count) override;
  bool TakesTrueColour() const override { return true; }
  bool TakesTrueColourFor(const OutputSettings& /*settings*/) const override { return true; }
  void TrueColourPixels(int column, int row, const uint8_t* rgb, int count) override;
  // Transparent pixels stay transparent where the run keeps them (no --background): the
  // terminal's own background shows through.
  bool TakesAlpha() const override { return keeps_transparency_; }
  void TrueColourAlphaPixels(int column, int row, const uint8_t* rgba, int count) override;
  void Finish(const PaletteTable& palette) override;

 private:
  // The pixels of one row from `column` on that lie inside the picture: nullptr for none.
  Rgb* Row(int column, int row, int& count);

  OutputStream* output_ = nullptr;
  TerminalSheet* sheet_ = nullptr;
  std::string name_;
  int width_ = 0;
  int height_ = 0;
  std::vector<Rgb> pixels_;
  std::vector<uint8_t> alpha_;  // where the run keeps transparency; 255 opaque
  std::vector<Rgb> palette_;
  bool keeps_transparency_ = false;
  int transparent_ = -1;  // the colour number left out, or -1
};

extern const DestinationChoice TerminalDestination;

}  // namespace murv
