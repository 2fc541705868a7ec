// The characters of a sixel string, read as tokens. Line ends never reach the tokens:
// they are dropped wherever they stand, even inside a number.
#pragma once

#include <cstdint>

namespace murv {

class InputStream;

enum class SixelTokenKind : uint8_t {
  DcsIntroducer,               // ESC P, or the single byte 0x90
  StringTerminator,            // ESC \, or the single byte 0x9C
  Separator,                   // ;
  Number,                      // one or more digits
  Sixel,                       // ? (63) to ~ (126); the value is the code minus 63
  RepeatIntroducer,            // !  DECGRI  ! Pn sixel
  RasterAttributesIntroducer,  // "  DECGRA  " Pan; Pad; Ph; Pv
  ColourIntroducer,            // #  DECGCI  # Pc; Pu; Px; Py; Pz
  CarriageReturn,              // $  DECGCR
  NewLine,                     // -  DECGNL
  EndOfFile,                   // the byte 26, which is also every read past the end
  Other,                       // anything else; the value is the character code
};

struct SixelToken {
  SixelTokenKind kind = SixelTokenKind::EndOfFile;
  int16_t value = 0;

  bool operator==(const SixelToken&) const = default;
  bool Is(SixelTokenKind wanted) const { return kind == wanted; }
  // The final character q of the introducer reads as the sixel of value 50.
  bool IsFinalQ() const { return kind == SixelTokenKind::Sixel && value == 'q' - 63; }
  bool IsBlank() const {
    return kind == SixelTokenKind::Other &&
           (value == ' ' || value == 0 || value == '\t' || value == '\v' || value == '\f');
  }
};

// One token of look-behind and a push-back of one: the reader of the whole string.
class SixelTokenReader {
 public:
  // Numbers stop growing here rather than wrapping into negative values.
  static constexpr int16_t LargestNumber = 32767;

  explicit SixelTokenReader(InputStream& input) : input_(input) {}

  void Start();
  // Makes the current token the previous one and reads the next (or returns the current
  // one again after a push-back).
  SixelToken Next();
  // The same, passing over blanks: space, NUL, tab, vertical tab and form feed. Files
  // written for a VT340 set them between the numbers and separators of every list
  // (`#0;2; 5;37;69`), and a terminal does not see them.
  SixelToken NextSkippingBlanks();
  // The next request returns the current token once more.
  void PushBack() { pushed_back_ = true; }
  // Turns the current token into a string terminator and pushes it back: the string ends
  // as if one had come.
  void EndString() {
    current_ = {SixelTokenKind::StringTerminator, 0};
    pushed_back_ = true;
  }

  const SixelToken& Current() const { return current_; }
  const SixelToken& Previous() const { return previous_; }

 private:
  void Advance();

  InputStream& input_;
  SixelToken current_;
  SixelToken previous_;
  uint8_t look_ahead_ = 0;
  bool pushed_back_ = false;
};

}  // namespace murv
