#include "formats/sixel/sixel_tokens.h"

#include "streams/input_stream.h"

namespace murv {

namespace {

constexpr uint8_t Escape = 27;
constexpr uint8_t EightBitIntroducer = 0x90;  // DCS in the C1 range
constexpr uint8_t EightBitTerminator = 0x9C;  // ST in the C1 range

}  // namespace

void SixelTokenReader::Start() {
  Advance();
  pushed_back_ = false;
  current_ = {SixelTokenKind::EndOfFile, 0};
  previous_ = current_;
}

SixelToken SixelTokenReader::Next() {
  previous_ = current_;
  if (pushed_back_) {
    pushed_back_ = false;
    return current_;
  }
  const uint8_t character = look_ahead_;
  current_.value = 0;
  if (character >= '0' && character <= '9') {
    int value = 0;
    while (look_ahead_ >= '0' && look_ahead_ <= '9') {
      value = value * 10 + (look_ahead_ - '0');
      if (value > LargestNumber) value = LargestNumber;
      Advance();
    }
    current_ = {SixelTokenKind::Number, static_cast<int16_t>(value)};
    return current_;
  }
  if (character >= '?' && character <= '~') {
    current_ = {SixelTokenKind::Sixel, static_cast<int16_t>(character - '?')};
  } else {
    switch (character) {
      case ';':
        current_.kind = SixelTokenKind::Separator;
        break;
      case '!':
        current_.kind = SixelTokenKind::RepeatIntroducer;
        break;
      case '"':
        current_.kind = SixelTokenKind::RasterAttributesIntroducer;
        break;
      case '#':
        current_.kind = SixelTokenKind::ColourIntroducer;
        break;
      case '$':
        current_.kind = SixelTokenKind::CarriageReturn;
        break;
      case '-':
        current_.kind = SixelTokenKind::NewLine;
        break;
      case InputStream::EndOfData:
        current_.kind = SixelTokenKind::EndOfFile;
        break;
      case EightBitIntroducer:
        current_.kind = SixelTokenKind::DcsIntroducer;
        break;
      case EightBitTerminator:
        current_.kind = SixelTokenKind::StringTerminator;
        break;
      case Escape: {
        Advance();
        if (look_ahead_ == 'P') {
          current_.kind = SixelTokenKind::DcsIntroducer;
        } else if (look_ahead_ == '\\') {
          current_.kind = SixelTokenKind::StringTerminator;
        } else if (look_ahead_ == InputStream::EndOfData) {
          // A file cut off right after an ESC ends there.
          current_.kind = SixelTokenKind::EndOfFile;
        } else {
          // Any other escape sequence is of no meaning here: both characters are taken
          // and the pair is one ignored character.
          current_ = {SixelTokenKind::Other, Escape};
        }
        break;
      }
      default:
        current_ = {SixelTokenKind::Other, character};
        break;
    }
  }
  Advance();
  return current_;
}

SixelToken SixelTokenReader::NextSkippingBlanks() {
  SixelToken token = Next();
  while (token.IsBlank()) token = Next();
  return token;
}

}  // namespace murv
