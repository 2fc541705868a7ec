// The characters of a sixel string, read as tokens. Line ends never reach the tokens:
// they are dropped wherever they stand, even inside a number.
#pragma once

#include <cstdint>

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
  SixelToken NextSkippingBlanks() {
    // Most of a picture is sixels: taken here without the general classification.
    if (!pushed_back_ && look_ahead_ >= '?' && look_ahead_ <= '~') {
      previous_ = current_;
      current_ = {SixelTokenKind::Sixel, static_cast<int16_t>(look_ahead_ - '?')};
      Advance();
      return current_;
    }
    return NextSkippingBlanksSlowly();
  }
  // Takes the plain data that follows, as Next would take it token by token: sixels, and
  // repeats "! digits sixel" written without line ends or blanks inside, each handed to
  // put(bits, count) (a lone sixel with count 1). Stops before anything else, which is
  // left to Next.
  template <typename Put>
  void TakeData(Put&& put) {
    if (pushed_back_) return;
    SixelToken last = current_;
    SixelToken before_last = previous_;
    for (;;) {
      const uint8_t character = look_ahead_;
      if (character >= '?' && character <= '~') {
        before_last = last;
        last = {SixelTokenKind::Sixel, static_cast<int16_t>(character - '?')};
        put(last.value, 1);
        // The sixels that follow it in the buffer.
        size_t available = 0;
        const uint8_t* bytes = input_.Buffered(available);
        size_t used = 0;
        for (; used < available && bytes[used] >= '?' && bytes[used] <= '~'; ++used) {
          before_last = last;
          last = {SixelTokenKind::Sixel, static_cast<int16_t>(bytes[used] - '?')};
          put(last.value, 1);
        }
        input_.Skip(used);
        Advance();
        continue;
      }
      if (character != '!') break;
      // A repeat only when its count and sixel are buffered and plain.
      size_t available = 0;
      const uint8_t* bytes = input_.Buffered(available);
      size_t used = 0;
      int count = 0;
      while (used < available && bytes[used] >= '0' && bytes[used] <= '9') {
        count = count * 10 + (bytes[used] - '0');
        if (count > LargestNumber) count = LargestNumber;
        ++used;
      }
      if (used == 0 || used == available || bytes[used] < '?' || bytes[used] > '~') break;
      before_last = {SixelTokenKind::Number, static_cast<int16_t>(count)};
      last = {SixelTokenKind::Sixel, static_cast<int16_t>(bytes[used] - '?')};
      input_.Skip(used + 1);
      put(last.value, count);
      Advance();
    }
    current_ = last;
    previous_ = before_last;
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
  SixelToken NextSkippingBlanksSlowly();

  InputStream& input_;
  SixelToken current_;
  SixelToken previous_;
  uint8_t look_ahead_ = 0;
  bool pushed_back_ = false;
};

}  // namespace murv
