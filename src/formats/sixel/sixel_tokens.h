// The characters of a sixel string, read as tokens. Line ends never reach the tokens:
// they are dropped wherever they stand, even inside a number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "streams/input_stream.h"

namespace murv {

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
  // For the data, which a reader takes straight from the buffer rather than token by
  // token: the token pushed back, if one is (it is taken), then the look-ahead, then the
  // bytes Buffered after it.
  std::optional<SixelToken> TakePushedBack() {
    if (!pushed_back_) return std::nullopt;
    pushed_back_ = false;
    return current_;
  }
  uint8_t LookAhead() const { return look_ahead_; }
  const uint8_t* Buffered(size_t& available) const { return input_.Buffered(available); }
  // Every buffered byte taken: refills the buffer and returns the next character, which
  // is no line end.
  uint8_t TakeAllBuffered() {
    size_t available = 0;
    input_.Buffered(available);
    input_.Skip(available);
    Advance();
    return look_ahead_;
  }
  // The reader of the data stops at `character`, the look-ahead or the last of the `used`
  // buffered bytes it went through, which Next takes next.
  void Resume(uint8_t character, size_t used) {
    look_ahead_ = character;
    input_.Skip(used);
  }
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
  void Advance() { look_ahead_ = input_.ReadByteSkippingLineEnds(); }

  InputStream& input_;
  SixelToken current_;
  SixelToken previous_;
  uint8_t look_ahead_ = 0;
  bool pushed_back_ = false;
};

}  // namespace murv
