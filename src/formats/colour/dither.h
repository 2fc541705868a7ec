// Dithering: showing colours a destination does not have by mixing the ones it has.
// Floyd-Steinberg carries what each pixel's choice missed to the pixels not chosen yet
// (7/16 ahead, 3/16, 5/16 and 1/16 on the row below), running every other row from right
// to left so that the error does not drift one way. The ordered form works for any set of
// colours (Knoll's pattern dithering): for each pixel it makes the mixture of 16 choices
// that averages to the wanted colour, sorts it from dark to light, and the 8 x 8 Bayer
// matrix picks one of them. Both work on what the destination really shows for a value,
// so the mixture comes out as the source's colour on the screen, not in the program's
// rounded numbers; a colour the destination shows exactly comes out unmixed.
#pragma once

#include <cstdint>
#include <vector>

#include "driver/picture_records.h"

namespace murv {

// A colour on its way to a destination: components 0..255, or past them while an error is
// carried along.
struct SignedRgb {
  int red = 0;
  int green = 0;
  int blue = 0;

  bool operator==(const SignedRgb&) const = default;
};

// The colours a destination can show, as it shows them.
class ShownColours {
 public:
  virtual ~ShownColours() = default;
  // The value to write for a colour (components 0..255).
  virtual uint8_t Choose(const SignedRgb& wanted) const = 0;
  // What the destination shows for a value.
  virtual SignedRgb Shown(uint8_t value) const = 0;
};

// A list of values and the colours they show; a colour is shown by the nearest of them.
class NearestShownColour final : public ShownColours {
 public:
  void Add(uint8_t value, const SignedRgb& shown);
  uint8_t Choose(const SignedRgb& wanted) const override;
  SignedRgb Shown(uint8_t value) const override { return shown_[value]; }

 private:
  // In the order added, side by side for the search.
  std::vector<uint8_t> values_;
  std::vector<SignedRgb> colours_;
  SignedRgb shown_[256]{};
};

// The errors Floyd-Steinberg carries: the current row's and the next row's, nothing more.
// Positions count from 0; `step` is how far a neighbour lies (1, or 4 when a whole group of
// four pixels is chosen at once), so the error of a position goes to the positions a step
// ahead on its row and a step behind, under and a step ahead on the next.
class ErrorRows {
 public:
  void Start(int width, int step);
  // Moves on to the next row: what was carried down becomes the current row's error.
  void NextRow();
  // The error carried to a position of the current row.
  SignedRgb Carried(int position) const;
  // Hands on what the choice at a position missed; `ahead` is +1 on a row going left to
  // right and -1 on one going right to left.
  void Spread(int position, const SignedRgb& error, int ahead);

 private:
  // Sixteenths of the error, with room for a step on either side of the row.
  int Index(int position) const { return 3 * (position + step_); }
  std::vector<int> current_;
  std::vector<int> next_;
  int step_ = 1;
};

// The 8 x 8 ordered matrix's threshold at a pixel (positions from 0): 0..63.
int OrderedThreshold(int column, int row);
// An offset by the ordered matrix at a pixel, for destinations that round each component
// on steps of `step`: strictly between -step/2 and step/2, so that a colour on a step
// stays there.
SignedRgb OrderedOffset(int column, int row, int step);

// Components held to 0..255.
SignedRgb Clamped(const SignedRgb& colour);

// Chooses a value for each pixel of a row of colours, row after row.
class Ditherer {
 public:
  void Start(DitherMethod method, int width);
  // `row` counts from 0: Floyd-Steinberg runs the odd rows from right to left.
  void DitherRow(const SignedRgb* wanted, int count, int row, const ShownColours& colours,
                 uint8_t* values);

 private:
  DitherMethod method_ = DitherMethod::None;
  ErrorRows errors_;
};

}  // namespace murv
