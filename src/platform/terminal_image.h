// Turning the emulated screen into terminal output: the picture scaled by a whole factor to
// the terminal's size, then written as a sixel image or as half-block characters in
// truecolour (each character cell shows two pixels, one above the other). The scaling and
// the sixel image are made above this folder, by the program's one scaler and its sixel
// writer (see TerminalImageCoder); here are the layout and the half blocks.
#pragma once

#include <string>
#include <vector>

#include "platform/emulated_vga.h"
#include "platform/presenter.h"
#include "platform/terminal_protocol.h"

namespace murv {

// The frame at its display height, enlarged by `up` or reduced by `down` (one of them 1).
struct ScaledImage {
  int width = 0;
  int height = 0;
  int up = 1;
  int down = 1;
  std::vector<Rgb> pixels;
  // Each pixel's alpha (0 transparent, 255 opaque), or empty when every pixel is opaque. A
  // terminal shows its own background where a pixel is less than half covered.
  std::vector<uint8_t> alpha;
  bool Transparent(size_t index) const { return !alpha.empty() && alpha[index] < 128; }
};

// The size and factors of the frame shown in target_width x target_height, without its
// pixels: the largest whole enlargement that fits, or the smallest whole reduction when
// even the frame itself does not fit.
ScaledImage FitToTerminal(const Frame& frame, int target_width, int target_height);
// The frame row each output row of the image shows: the one its centre falls in, as the
// scaler takes it.
int FrameRowOf(const Frame& frame, const ScaledImage& image, int output_row);
// The output rows that show the frame rows first_row to last_row (inclusive).
void OutputRowsOf(const Frame& frame, const ScaledImage& image, int first_row, int last_row, int& first_output,
                  int& last_output);

// Half-block characters for the character rows [first_cell_row, end_cell_row) of the image,
// each row positioned absolutely (rows counted from 0 at the top of the terminal).
std::string EncodeHalfBlocks(const ScaledImage& image, int first_cell_row, int end_cell_row);
// The half-block characters of one character row of the image, where the cursor is.
std::string EncodeHalfBlockRow(const ScaledImage& image, int cell_row);

// Kitty's or iTerm2's picture of the screen, at the top left of the terminal, and what it
// takes to bring the terminal from the shown picture to the next. The first picture, and
// one of another size, is sent whole; after that only what changed: kitty gets the changed
// rows as an edit of the picture it holds (its id stays), iTerm2, which takes only whole
// files, the whole picture again, drawn over the last. A picture that looks as the shown
// one sends nothing.
class ShownPicture {
 public:
  // The id of kitty's picture: each new one of that id replaces it.
  static constexpr uint32_t KittyImageId = 7001;
  // The escapes that show `image` (`route` kitty or iTerm2; the cells as the window has
  // them); "" when the terminal shows it already, or its PNG could not be made.
  std::string Update(const TerminalRoute& route, ScaledImage image, int cell_width, int cell_height);
  // The terminal lost the picture (its screen was cleared): the next one is sent whole.
  void Forget() { shown_ = false; }

 private:
  ScaledImage image_;
  bool shown_ = false;
};

// What the presenter needs from the picture code of the program: the scaler and the sixel
// writer, which live in layers above the platform. Made in main and handed to the
// presenter.
class TerminalImageCoder {
 public:
  virtual ~TerminalImageCoder() = default;
  // The frame at its display height fitted to target_width x target_height, as
  // FitToTerminal lays it out, with its pixels.
  virtual ScaledImage ScaleToFit(const Frame& frame, int target_width, int target_height) = 0;
  // A sixel image of the rows [first_row, end_row) of the image, with at most `registers`
  // colour registers ("" when there are no such rows).
  virtual std::string EncodeSixel(const ScaledImage& image, int first_row, int end_row, int registers) = 0;
};

}  // namespace murv
