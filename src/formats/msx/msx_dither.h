// The colours each MSX screen shows, as the video chip shows them, for the dithering of the
// MSX writer: palette registers through the chip's 3-bit levels, screen 8's fixed GGGRRRBB
// colours, the black and white of a stamp, and screen 12's YJK groups through the chip's
// formula.
#pragma once

#include <array>
#include <memory>

#include "formats/colour/dither.h"
#include "formats/msx/msx_colour.h"

namespace murv {

// What the chip shows for a register holding these 3-bit levels.
SignedRgb ShownRegister(const RegisterLevels& levels);

// Registers 0 to count - 1 holding these levels; a colour is shown by the nearest.
std::unique_ptr<ShownColours> MakeRegisterColours(const RegisterLevels* registers, int count);
// The machine's power-on palette, registers first to last (screen 6 uses 1 to 3, screens
// 5 and 7 use 1 to 15: register 0 is the see-through colour without a palette file).
std::unique_ptr<ShownColours> MakePowerOnColours(int first, int last);
// The undithered rules without a palette file, for colours rather than colour numbers:
// the nearest-colour table of screens 5 and 7, and screen 6's thresholds.
std::unique_ptr<ShownColours> MakeNearestDefaultColours();
std::unique_ptr<ShownColours> MakeScreen6ThresholdColours();
// Screen 8: green and red in eight levels, blue in four, which the chip shows as levels
// 0, 2, 4 and 7 of its eight.
std::unique_ptr<ShownColours> MakeScreen8Colours();
// A stamp: 1 black when red + green + blue is at most three times the digitize level,
// else 0 white.
std::unique_ptr<ShownColours> MakeStampColours(int digitize_level);

// Screen 12 rows: each group of four pixels gets the J and K, searched around those of its
// mean colour, and the Y per pixel that show its colours best in OKLab, the colours moved
// by the ordered matrix or by the error earlier groups left in linear light; what the chip
// shows for the group is what the error is measured on. A last, incomplete group of a row
// is left out, its bytes zero.
// Screens 10 and 11 give each pixel the choice of a palette register instead (its byte's
// bit 3 set, the register in bits 7-4): the Y of the others then has its lowest bit clear,
// and the J and K are searched for the pixels the registers do not show better.
class YjkDitherer {
 public:
  // `registers`, when given, are the 16 colours the registers show.
  void Start(DitherMethod method, int width, const SignedRgb* registers = nullptr);
  // `row` counts from 0; `bytes` gets `count` bytes, whole groups only.
  void DitherRow(const SignedRgb* wanted, int count, int row, uint8_t* bytes);

  // The registers in the two spaces the search and the diffusion work in.
  struct Registers {
    std::array<Oklab, 16> lab{};
    std::array<LinearRgb, 16> linear{};
  };

 private:
  DitherMethod method_ = DitherMethod::None;
  ErrorRows errors_;
  bool with_registers_ = false;
  Registers registers_;
};

// For choosing the registers of screens 10 and 11: how far (squared, in OKLab) the best
// groups of YJK pixels alone (even Y) come from each pixel of a row; 0 for a last,
// incomplete group.
void YjkGroupMisses(const SignedRgb* wanted, int count, float* misses);

// A five-bit component as openMSX shows it on an eight-bit scale, and the five-bit
// component shown nearest to an eight-bit one.
int ShownFiveBits(int component);
int ShownFiveBitsFor(int component);

}  // namespace murv
