// Dithering: showing colours a destination does not have by mixing the ones it has.
// Light mixes in linear light, so that is where the error is measured and carried; which
// colour is nearest is judged in OKLab (see perceptual.h).
// Error diffusion carries what each pixel's choice missed to the pixels not chosen yet:
//   Floyd-Steinberg  7/16 ahead, 3/16, 5/16 and 1/16 on the row below;
//   Atkinson         1/8 each to two ahead, three below and one two rows down (it passes
//                    on only 6/8, which keeps light and dark areas clean);
//   Sierra Lite      2/4 ahead, 1/4 below behind and 1/4 below.
// Every other row runs from right to left, so that the error does not drift one way, and
// what a pixel passes on is limited, so that a flat area near a colour the destination has
// does not speckle. The ordered forms work for any set of colours (Knoll's pattern
// dithering): for each pixel they make the mixture of 16 choices that averages to the
// wanted colour, sort it from dark to light, and the 4 x 4 or 8 x 8 Bayer matrix picks
// one of them. All work on what the destination really shows for a value, so the mixture
// comes out as the source's colour on the screen, not in the program's rounded numbers;
// a colour the destination shows exactly comes out unmixed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "picture/picture_records.h"
#include "formats/colour/perceptual.h"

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

// A list of values and the colours they show; a colour is shown by the nearest of them
// in OKLab.
class NearestShownColour final : public ShownColours {
 public:
  void Add(uint8_t value, const SignedRgb& shown);
  uint8_t Choose(const SignedRgb& wanted) const override;
  SignedRgb Shown(uint8_t value) const override { return shown_[value]; }

 private:
  // In the order added, side by side for the search.
  std::vector<uint8_t> values_;
  std::vector<Oklab> colours_;
  SignedRgb shown_[256]{};
  // The last choices, by colour: pictures repeat colours. Key 0 is an empty slot.
  struct Remembered {
    uint32_t key = 0;
    uint8_t value = 0;
  };
  mutable std::vector<Remembered> remembered_;
};

// The dithering methods by the names the command line gives them ("ordered" is bayer8),
// and the list of names for a message.
bool DitherMethodNamed(const std::string& name, DitherMethod& method);
std::string DitherMethodNames();

// The errors diffusion carries (in linear light for the dithering here): the current
// row's and the two below. Positions count from 0; `step` is how far a neighbour lies (1,
// or 4 when a whole group of four pixels is chosen at once); `limit`, when above 0, is the
// most a pixel passes on per component. The kernel is Floyd-Steinberg's unless the method
// is Atkinson or Sierra Lite.
class ErrorRows {
 public:
  void Start(DitherMethod method, int width, int step, float limit = 0);
  // Moves on to the next row: what was carried down becomes the current row's error.
  void NextRow();
  // The error carried to a position of the current row.
  LinearRgb Carried(int position) const;
  // Hands on what the choice at a position missed; `ahead` is +1 on a row going left to
  // right and -1 on one going right to left.
  void Spread(int position, const LinearRgb& error, int ahead);

 private:
  int Index(int position) const { return 3 * (position + 2 * step_); }
  DitherMethod method_ = DitherMethod::FloydSteinberg;
  float limit_ = 0;
  std::array<std::vector<float>, 3> rows_;
  int step_ = 1;
};

// Whether a method diffuses error, or is one of the ordered ones.
bool Diffuses(DitherMethod method);
bool IsOrdered(DitherMethod method);

// The ordered matrix's threshold at a pixel (positions from 0), on the scale 0..63 for
// both sizes.
int OrderedThreshold(DitherMethod method, int column, int row);
// An offset by the ordered matrix at a pixel, for destinations that round each component
// on steps of `step`: strictly between -step/2 and step/2, so that a colour on a step
// stays there.
SignedRgb OrderedOffset(DitherMethod method, int column, int row, int step);

// Components held to 0..255.
SignedRgb Clamped(const SignedRgb& colour);
LinearRgb LinearFrom(const SignedRgb& colour);
SignedRgb ComponentsFrom(const LinearRgb& colour);

// The most linear light a pixel passes on per component in the dithering here: more than
// this is an error no neighbour can make good, and would only speckle the area after it.
constexpr float DiffusedErrorLimit = 0.35f;

// Chooses a value for each pixel of a row of colours, row after row.
class Ditherer {
 public:
  void Start(DitherMethod method, int width);
  // `row` counts from 0: diffusion runs the odd rows from right to left.
  void DitherRow(const SignedRgb* wanted, int count, int row, const ShownColours& colours,
                 uint8_t* values);

 private:
  void DiffuseRow(const SignedRgb* wanted, int count, int row, const ShownColours& colours,
                  uint8_t* values);
  DitherMethod method_ = DitherMethod::None;
  ErrorRows errors_;
};

}  // namespace murv
