// Turning the emulated screen into terminal output: the picture scaled by a whole factor to
// the terminal's size, then written as a sixel image or as half-block characters in
// truecolour (each character cell shows two pixels, one above the other).
#pragma once

#include <string>
#include <vector>

#include "platform/emulated_vga.h"
#include "platform/presenter.h"

namespace murv {

// The frame at its display height, enlarged by `up` or reduced by `down` (one of them 1).
struct ScaledImage {
  int width = 0;
  int height = 0;
  int up = 1;
  int down = 1;
  std::vector<Rgb> pixels;
};

// The largest whole enlargement that fits target_width x target_height, or the smallest
// whole reduction when even the frame itself does not fit (each output pixel then the
// average of its block).
ScaledImage ScaleToFit(const Frame& frame, int target_width, int target_height);
// The output rows that show the frame rows first_row to last_row (inclusive).
void OutputRowsOf(const Frame& frame, const ScaledImage& image, int first_row, int last_row, int& first_output,
                  int& last_output);

// A sixel image of the rows [first_row, end_row) of the image, with at most `registers`
// colour registers (more colours are mapped to the nearest of the most frequent ones).
std::string EncodeSixel(const ScaledImage& image, int first_row, int end_row, int registers);

// Half-block characters for the character rows [first_cell_row, end_cell_row) of the image,
// each row positioned absolutely (rows counted from 0 at the top of the terminal).
std::string EncodeHalfBlocks(const ScaledImage& image, int first_cell_row, int end_cell_row);

}  // namespace murv
