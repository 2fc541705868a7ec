// A sixel picture is a device control string (DEC's VT330/VT340 description):
//
//   ESC P  P1 ; P2 ; P3  q  " Pan ; Pad ; Ph ; Pv   data ...   ESC \  (ST)
//
// P1 is the macro (aspect) parameter, P2 the background parameter, P3 the horizontal
// grid size; the raster attributes give the aspect ratio and the background size. In the
// data every character from ? to ~ is one column of six pixels, the top pixel in bit 0:
//
//   ! Pn sixel               the sixel Pn times
//   # Pc                     select colour Pc
//   # Pc ; Pu ; Px ; Py ; Pz define colour Pc: Pu 1 is HLS (hue, lightness, saturation),
//                            Pu 2 is RGB, all in percent but the hue in degrees
//   $                        back to column 1 of the same band
//   -                        down to column 1 of the next band of six rows
//
// Aspect ratio, background and grid size are reported, not applied: every sixel bit is
// one pixel. The raster attributes' Ph and Pv give the least size of the picture: what
// no sixel reaches is background, colour 0. Under background select 1 (P2) a batch run
// that keeps transparent pixels, or gives a background for them, makes the pixels no
// sixel sets a colour number of their own instead: the picture's transparent colour.
//
// A file can hold several strings: print files from terminals and word processors put
// strings of comments or of colour definitions only before the picture. The first string
// in which a sixel sets a pixel is the picture; the colours defined before it stay
// defined, as they stay in the terminal's colour registers.
#include "formats/sixel/sixel_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "console/errors.h"
#include "formats/row_hand_over.h"
#include "formats/stage.h"
#include "platform/program_end.h"
#include "console/size_check.h"
#include "formats/sixel/sixel_introducer.h"
#include "formats/sixel/sixel_tokens.h"

namespace murv {

namespace {

using Kind = SixelTokenKind;

constexpr unsigned Escape = 27;
constexpr unsigned EightBitTerminator = 0x9C;  // ST in the C1 range


// The progress line names the band's first row, and "Converted" follows a key stop too.
constexpr RowLoopTexts BandTexts{.opening = "Working on sixel line    ",
                                 .counter = "\b\b\b",
                                 .number_width = 3,
                                 .finished = "\nConverted\n",
                                 .finished_after_stop = true};

constexpr int BandColumns = 1024;  // the dialog's band store, and the widest picture it takes
constexpr int BandRows = 6;
// The column counter stops here, far past any line the band store could take, so that
// long runs of repeats cannot overflow it.
constexpr int LargestColumn = 1 << 24;

int RoundPercentOf255(int percent) {
  // percent * 255 / 100 to the nearest integer, exact halves up (10 gives 25.5, so 26).
  return (percent * 255 + 50) / 100;
}

uint8_t ChannelByte(double channel) {
  return static_cast<uint8_t>(std::clamp(std::round(channel * 255.0), 0.0, 255.0));
}

// A sixel's six bits as the cells of a band column: byte k all ones where bit k is set.
constexpr std::array<uint64_t, 64> SixelCells = [] {
  std::array<uint64_t, 64> table{};
  for (int value = 0; value < 64; ++value) {
    for (int bit = 0; bit < BandRows; ++bit) {
      if (value & (1 << bit)) table[value] |= 0xFFull << (8 * bit);
    }
  }
  return table;
}();

// The colour in every cell of a band column.
uint64_t ColourCells(int16_t colour) {
  return 0x0101010101010101ull * static_cast<uint8_t>(colour & 0xFF);
}

bool IsDigit(unsigned character) {
  return character - '0' <= 9;
}

bool IsBlank(unsigned character) {
  return character == ' ' || character == 0 || character == '\t' || character == '\v' ||
         character == '\f';
}

// How the data of a string ended.
enum class DataEnd : uint8_t {
  StringTerminator,  // ESC \ or 0x9C
  EndOfFile,         // the byte 26, which is also every read past the end
  Stopped,           // a key, or the band below the region: as if a terminator had come
};

// The character at hand in the data, and the bytes buffered after it.
struct DataCursor {
  unsigned character = 0;
  const uint8_t* next = nullptr;
  const uint8_t* end = nullptr;
};

class SixelReader {
 public:
  SixelReader(Reading& context, PictureInfo& picture, PaletteTable& palette,
              const OutputSettings& settings)
      : context_(context),
        tokens_(context.input),
        picture_(picture),
        introducer_(SixelPart(picture)),
        palette_(palette),
        settings_(settings),
        destination_(settings.DestinationKind),
        analysis_(destination_ == DestinationKind::Analysis),
        limits_(ReadingLimits(context, 32767)),
        bands_loop_(context, destination_, BandTexts) {
    // The dialog's band store holds 1024 columns; a batch run's as many as the budget
    // allows, and in a conversion no more than the analysis found.
    band_columns_ = static_cast<int>(std::min<int64_t>(limits_.columns, LargestColumn - 1));
    if (!analysis_ && limits_.of_budget) {
      band_columns_ = std::clamp<int>(picture.Columns, BandColumns, band_columns_);
    }
    if (!analysis_ && picture.TransparentColour >= 0) undrawn_ = static_cast<uint8_t>(picture.TransparentColour);
    coverage_.assign(analysis_ ? static_cast<size_t>(band_columns_) : 0, 0);
    band_.assign(analysis_ ? 0 : static_cast<size_t>(band_columns_), ColourCells(undrawn_));
    row_store_.assign(static_cast<size_t>(band_columns_), 0);
  }

  void Run() {
    context_.input.SeekStart();
    tokens_.Start();
    FindIntroducer();
    bands_loop_.Begin();
    for (;;) {
      ReadParameters();
      ReadRasterAttributes();
      // Colours a string without a picture selects are not used by the picture.
      std::array<bool, 256> used{};
      for (int colour = 0; colour < 256; ++colour) used[colour] = palette_[colour].Used;
      ReadData();
      if (drawn_ || stopped_) break;
      for (int colour = 0; colour < 256; ++colour) palette_[colour].Used = used[colour];
      if (!FindNextIntroducer()) break;
      StartNextString();
    }
    EndOfPass();
  }

 private:
  [[noreturn]] void Fatal(ErrorCode code) {
    ReportError(context_, code, Severity::Fatal, destination_);
    throw ProgramEnd{1};  // not reached: ReportError ends the program on a fatal error
  }

  void FindIntroducer() {
    bool skipped = false;
    for (;;) {
      const SixelToken token = tokens_.Next();
      if (token.Is(Kind::DcsIntroducer)) {
        const SixelToken after = tokens_.Next();
        if (after.Is(Kind::Separator) || after.Is(Kind::Number) || after.IsFinalQ()) break;
        // Not a sixel introducer: the token after it is dropped without a look.
        continue;
      }
      skipped = true;
      if (token.Is(Kind::EndOfFile)) {
        introducer_.SkippedBeforeIntroducer = true;
        Fatal(ErrorCode::PrematureEnd);
      }
    }
    tokens_.PushBack();
    if (skipped) {
      introducer_.SkippedBeforeIntroducer = true;
      ReportError(context_, ErrorCode::SkippedBeforeIntroducer, Severity::NotFatal, destination_);
    }
  }

  // The introducer of a further string, after one without a picture; false at the end of
  // the file. What stands between the strings is no error.
  bool FindNextIntroducer() {
    for (;;) {
      const SixelToken token = tokens_.Next();
      if (token.Is(Kind::EndOfFile)) return false;
      if (!token.Is(Kind::DcsIntroducer)) continue;
      const SixelToken after = tokens_.Next();
      if (after.Is(Kind::Separator) || after.Is(Kind::Number) || after.IsFinalQ()) {
        tokens_.PushBack();
        return true;
      }
    }
  }

  // The parameters and raster attributes are the next string's own; the colour it draws
  // with before it selects one is the one the pass began with.
  void StartNextString() {
    introducer_.P1 = introducer_.P2 = introducer_.P3 = introducer_.P4 = 0;
    introducer_.Pan = introducer_.Pad = introducer_.Ph = introducer_.Pv = 0;
    picture_.CurrentColour = first_colour_;
    drawing_colour_ = -1;
  }

  // P1 ; P2 ; P3 ... q. Empty fields take no slot; numbers after the fourth are read and
  // have no place.
  void ReadParameters() {
    std::array<int16_t*, 4> slots{&introducer_.P1, &introducer_.P2, &introducer_.P3, &introducer_.P4};
    introducer_.ParameterCount = 0;
    for (;;) {
      const SixelToken token = tokens_.NextSkippingBlanks();
      if (token.IsFinalQ()) return;
      if (token.Is(Kind::Separator)) continue;
      if (!token.Is(Kind::Number)) Fatal(ErrorCode::InvalidDcs);
      if (introducer_.ParameterCount < static_cast<int>(slots.size())) {
        *slots[introducer_.ParameterCount] = token.value;
        ++introducer_.ParameterCount;
      }
    }
  }

  // DECGRA  " Pan ; Pad ; Ph ; Pv. Whatever stops the list ends it quietly; what is left
  // over reaches the data, which ignores numbers and separators.
  void ReadRasterAttributes() {
    introducer_.RasterAttributesFound = false;
    if (!tokens_.NextSkippingBlanks().Is(Kind::RasterAttributesIntroducer)) {
      tokens_.PushBack();
      return;
    }
    introducer_.RasterAttributesFound = true;
    for (int16_t* slot : {&introducer_.Pan, &introducer_.Pad, &introducer_.Ph, &introducer_.Pv}) {
      const SixelToken value = tokens_.NextSkippingBlanks();
      if (!value.Is(Kind::Number)) {
        // A missing number: a separator in its place is taken, anything else is data.
        tokens_.PushBack();
        if (!tokens_.Next().Is(Kind::Separator)) tokens_.PushBack();
        return;
      }
      *slot = value.value;
      if (!tokens_.NextSkippingBlanks().Is(Kind::Separator)) {
        tokens_.PushBack();
        return;
      }
    }
  }

  void ReadData() {
    row_ = 1;
    column_ = 1;
    widest_ = 0;
    drawn_ = false;
    bands_.clear();
    band_widest_ = 0;
    string_ended_ = false;
    std::fill(coverage_.begin(), coverage_.end(), 0);
    if (!analysis_) ClearBand();
    if (analysis_) {
      TakeData<true>();
    } else {
      TakeData<false>();
    }
    EndOfString();
  }

  // The data of one string, character by character, straight from the input's buffer:
  //   sixel            one column of six pixels
  //   ! Pn sixel       the sixel Pn times
  //   # Pc [; Pu ; Px ; Py ; Pz]   select, or define, a colour
  //   $  -             carriage return, new line
  //   ESC \  0x9C  26  the end of the string (26: of the file)
  // Line ends are dropped wherever they stand, even inside a number, and blanks between the
  // numbers and separators of a list; all else (separators, numbers, other escape
  // sequences) means nothing here. The analysis marks the rows each sixel sets in the
  // coverage, the conversion colours the band. Sixels, repeats and colour selections within
  // the band store go without a call: a string's first pixel, a pixel in the colour last
  // defined (the analysis counts it used) and columns past the band store go through
  // PutSixel. It stays out of Run, so that its loop has the registers to itself.
  template <bool Analysis>
  [[gnu::noinline]] void TakeData() {
    using Cell = std::conditional_t<Analysis, uint8_t, uint64_t>;
    Cell* store = nullptr;
    if constexpr (Analysis) {
      store = coverage_.data();
    } else {
      store = band_.data();
    }
    // (Locals that no call sees: the stores into the cells cannot change them.)
    size_t limit = PlainColumns();
    size_t column = static_cast<size_t>(column_ - 1);
    uint64_t colour_cells = ColourCells(picture_.CurrentColour);
    // Sets the cells of a sixel's bits.
    const auto put = [](Cell* at, size_t bits, uint64_t colours) {
      if constexpr (Analysis) {
        *at = static_cast<uint8_t>(*at | bits);
      } else {
        *at ^= (*at ^ colours) & SixelCells[bits];
      }
    };
    // The same for `count` cells from `at`.
    const auto fill = [](Cell* at, size_t count, size_t bits, uint64_t colours) {
      if constexpr (Analysis) {
        for (Cell* const last = at + count; at < last; ++at) *at = static_cast<uint8_t>(*at | bits);
      } else {
        const uint64_t mask = SixelCells[bits];
        const uint64_t coloured = colours & mask;
        for (Cell* const last = at + count; at < last; ++at) *at = (*at & ~mask) | coloured;
      }
    };

    // The character the data begins with: a token the raster attributes read and gave
    // back (the look-ahead then follows it), or the look-ahead.
    DataCursor at{};
    if (const std::optional<SixelToken> token = tokens_.TakePushedBack()) {
      at.character = CharacterOf(*token);
      look_ahead_pending_ = true;
    } else {
      at = Buffered(tokens_.LookAhead());
    }
    DataEnd ended = DataEnd::StringTerminator;
    bool after_new_line = false;
    // The cursor is at the character to take; line ends are taken as they come, and what
    // looks further than its first character passes over them.
    for (;;) {
      const unsigned character = at.character;
      if (size_t bits = character - '?'; bits < 64) {
        if (column < limit) {
          put(store + column, bits, colour_cells);
          ++column;
        } else {
          column = PutSixelAt(column, bits, 1);
          limit = PlainColumns();
        }
        AdvanceOverAll(at);
      } else if (character == '!') {
        size_t count = 0;
        if (!PlainRepeat(at, count, bits)) {
          Advance(at);
          SkipBlanks(at);
          if (!IsDigit(at.character)) Fatal(ErrorCode::InvalidRepeat);
          count = static_cast<size_t>(ReadNumber(at));
          SkipBlanks(at);
          bits = at.character - '?';
          if (bits >= 64) Fatal(ErrorCode::InvalidRepeat);
          Advance(at);
        }
        if (column <= limit && count <= limit - column) {
          if (bits != 0) fill(store + column, count, bits, colour_cells);
          column += count;
        } else {
          column = PutSixelAt(column, bits, count);
          limit = PlainColumns();
        }
      } else if (character == '#') {
        int colour = PlainSelection(at);
        if (colour < 0) {
          Advance(at);
          SkipBlanks(at);
          if (!IsDigit(at.character)) Fatal(ErrorCode::InvalidColour);
          colour = ReadNumber(at);
          if (colour > 255) Fatal(ErrorCode::InvalidColour);
          SkipBlanks(at);
        }
        if (at.character == ';') {
          at = DefineColour(at, colour);
        } else {
          SelectColour(colour);
        }
        colour_cells = ColourCells(picture_.CurrentColour);
        limit = PlainColumns();
      } else if (character == '$') {
        column_ = static_cast<int>(column + 1);
        CarriageReturn();
        column = 0;
        AdvanceOverAll(at);
      } else if (character == '-') {
        column_ = static_cast<int>(column + 1);
        NewLine();
        column = static_cast<size_t>(column_ - 1);
        if (string_ended_) {
          ended = DataEnd::Stopped;
          break;
        }
        Advance(at);
        // The end straight after a new line: the band is closed.
        if (TakeEnd(at, ended)) {
          after_new_line = true;
          break;
        }
      } else if (character == Escape || character == EightBitTerminator ||
                 character == InputStream::EndOfData) {
        if (TakeEnd(at, ended)) break;
      } else {
        AdvanceOverAll(at);  // line ends, and all that means nothing here
      }
    }
    column_ = static_cast<int>(column + 1);
    data_end_ = ended;
    ended_after_new_line_ = after_new_line;
    if (!look_ahead_pending_) {
      tokens_.Resume(static_cast<uint8_t>(at.character),
                     static_cast<size_t>(at.next - data_bytes_));
    }
    look_ahead_pending_ = false;
    if (ended == DataEnd::Stopped) tokens_.EndString();
  }

  // Whether the character at hand ends the string's data: ESC \, 0x9C, 26 or ESC 26 (the
  // file's end), taken, with `ended` saying which. Any other escape sequence is taken too,
  // both its characters: it means nothing here.
  [[gnu::always_inline]] bool TakeEnd(DataCursor& at, DataEnd& ended) {
    const unsigned character = at.character;
    if (character == EightBitTerminator || character == InputStream::EndOfData) {
      ended = character == EightBitTerminator ? DataEnd::StringTerminator : DataEnd::EndOfFile;
      AdvanceOverAll(at);
      return true;
    }
    if (character != Escape) return false;
    Advance(at);
    const unsigned after = at.character;
    Advance(at);
    if (after == '\\') {
      ended = DataEnd::StringTerminator;
      return true;
    }
    if (after == InputStream::EndOfData) {
      ended = DataEnd::EndOfFile;
      return true;
    }
    return false;
  }

  // The columns the data loop fills without a call: none while a first pixel, or a colour
  // waiting for its first pixel, is to be marked.
  size_t PlainColumns() const {
    return drawn_ && drawing_colour_ < 0 ? static_cast<size_t>(band_columns_) : 0;
  }

  // PutSixel from the data loop's column (from 0): the column after it.
  [[gnu::noinline]] size_t PutSixelAt(size_t column, size_t bits, size_t count) {
    column_ = static_cast<int>(column + 1);
    PutSixel(static_cast<int>(bits), static_cast<int>(count));
    return static_cast<size_t>(column_ - 1);
  }

  // The character a token stands for in the data: one that means nothing for those that
  // mean nothing there.
  static unsigned CharacterOf(const SixelToken& token) {
    switch (token.kind) {
      case Kind::Sixel: return static_cast<unsigned>(token.value + '?');
      case Kind::RepeatIntroducer: return '!';
      case Kind::ColourIntroducer: return '#';
      case Kind::CarriageReturn: return '$';
      case Kind::NewLine: return '-';
      case Kind::StringTerminator: return EightBitTerminator;
      case Kind::EndOfFile: return InputStream::EndOfData;
      default: return ';';
    }
  }

  // The next character, from the buffer or its next fill (which passes over line ends).
  [[gnu::always_inline]] void AdvanceOverAll(DataCursor& at) {
    if (at.next == at.end) {
      at = Refilled(at);
    } else {
      at.character = *at.next++;
    }
  }
  [[gnu::always_inline]] void SkipLineEnds(DataCursor& at) {
    while (at.character == 13 || at.character == 10) AdvanceOverAll(at);
  }
  // The next character that is no line end.
  [[gnu::always_inline]] void Advance(DataCursor& at) {
    AdvanceOverAll(at);
    SkipLineEnds(at);
  }

  // `character`, and the bytes buffered after it (since the last fill: data_bytes_).
  DataCursor Buffered(unsigned character) {
    size_t available = 0;
    data_bytes_ = tokens_.Buffered(available);
    return {character, data_bytes_, data_bytes_ + available};
  }

  // Every buffered byte taken: the buffer filled anew, and its first character that is no
  // line end. After a token given back, the look-ahead and the bytes after it.
  [[gnu::noinline]] DataCursor Refilled(DataCursor /*at*/) {
    if (look_ahead_pending_) {
      look_ahead_pending_ = false;
      return Buffered(tokens_.LookAhead());
    }
    return Buffered(tokens_.TakeAllBuffered());
  }

  // The usual repeat, "! digits sixel" with nothing between, when the buffer holds it and
  // what follows, the cursor at its "!": its count and bits, and the cursor moved past it.
  // False, and the cursor as it was, for any other form, which the loop reads character
  // by character.
  [[gnu::always_inline]] bool PlainRepeat(DataCursor& at, size_t& count, size_t& bits) {
    const uint8_t* next = at.next;
    if (at.end - next < 4) return false;
    count = static_cast<size_t>(next[0] - '0');
    if (count > 9) return false;
    ++next;
    // One to three digits go without the limit of numbers, which four cannot reach.
    if (size_t digit = static_cast<size_t>(*next - '0'); digit <= 9) {
      count = count * 10 + digit;
      ++next;
      if (digit = static_cast<size_t>(*next - '0'); digit <= 9) {
        count = count * 10 + digit;
        for (++next; next < at.end && (digit = static_cast<size_t>(*next - '0')) <= 9; ++next) {
          count = std::min<size_t>(count * 10 + digit, SixelTokenReader::LargestNumber);
        }
        if (next == at.end) return false;
      }
    }
    bits = static_cast<size_t>(*next - '?');
    if (bits >= 64) return false;
    at.next = next + 1;
    AdvanceOverAll(at);
    return true;
  }

  // The usual colour selection, "# digits" followed straight by what cannot go on with it
  // (no digit, separator, blank or line end), when the buffer holds it, the cursor at its
  // "#": the colour, with the cursor at what follows. -1, and the cursor as it was, for any
  // other form.
  [[gnu::always_inline]] int PlainSelection(DataCursor& at) {
    const uint8_t* next = at.next;
    int colour = 0;
    for (; next < at.end && IsDigit(*next) && colour <= 255; ++next)
      colour = colour * 10 + (*next - '0');
    if (next == at.next || next == at.end || colour > 255) return -1;
    const unsigned after = *next;
    if (IsDigit(after) || after == ';' || IsBlank(after) || after == 13 || after == 10) return -1;
    at.character = after;
    at.next = next + 1;
    return colour;
  }

  // Blanks, and line ends, which the loop may have left at hand.
  [[gnu::always_inline]] void SkipBlanks(DataCursor& at) {
    SkipLineEnds(at);
    while (IsBlank(at.character)) Advance(at);
  }

  // The digits at hand as a number, which stops growing at the largest one.
  [[gnu::always_inline]] int ReadNumber(DataCursor& at) {
    int value = 0;
    while (IsDigit(at.character)) {
      value = std::min<int>(value * 10 + static_cast<int>(at.character - '0'),
                            SixelTokenReader::LargestNumber);
      Advance(at);
    }
    return value;
  }

  // "; number", or the colour error.
  [[gnu::always_inline]] int ColourCoordinate(DataCursor& at) {
    SkipBlanks(at);
    if (at.character != ';') Fatal(ErrorCode::InvalidColour);
    Advance(at);
    SkipBlanks(at);
    if (!IsDigit(at.character)) Fatal(ErrorCode::InvalidColour);
    return ReadNumber(at);
  }

  // The sixel `count` times from the current column; bits set take the current colour,
  // clear bits keep what the cell holds.
  void PutSixel(int bits, int count) {
    if (count <= 0) return;
    if (bits != 0 && !drawn_) {
      drawn_ = true;
      // The bands this string moved down before its first pixel are blank.
      if (!analysis_) EmitBlankRows(1, row_ - 1);
    }
    if (analysis_ && bits != 0 && drawing_colour_ >= 0) {
      palette_[drawing_colour_].Used = true;
      drawing_colour_ = -1;
    }
    if (analysis_ && bits != 0 && column_ <= band_columns_) {
      const int last = std::min(column_ + count - 1, band_columns_);
      for (int column = column_; column <= last; ++column) coverage_[column - 1] |= static_cast<uint8_t>(bits);
    }
    if (!analysis_ && bits != 0 && column_ <= band_columns_) {
      const uint8_t colour = static_cast<uint8_t>(picture_.CurrentColour & 0xFF);
      // Columns past the band store are dropped: a conversion can meet longer lines
      // than an analysis stopped early by a key measured.
      const int last = std::min(column_ + count - 1, band_columns_);
      // The cells of the bits set take the colour, the others keep theirs.
      const uint64_t mask = SixelCells[bits & 63];
      const uint64_t coloured = 0x0101010101010101ull * colour & mask;
      for (int cell = column_ - 1; cell < last; ++cell)
        band_[cell] = (band_[cell] & ~mask) | coloured;
    }
    column_ = std::min(column_ + count, LargestColumn);
  }

  // # Pc alone selects the colour.
  void SelectColour(int colour) {
    if (analysis_) {
      palette_[colour].Used = true;
      drawing_colour_ = -1;
    } else {
      picture_.CurrentColour = static_cast<int16_t>(colour);
    }
  }

  // After "# Pc", at its separator: a definition, which selects the colour too.
  [[gnu::noinline]] DataCursor DefineColour(DataCursor at, int colour) {
    Advance(at);
    SkipBlanks(at);
    if (!IsDigit(at.character)) Fatal(ErrorCode::InvalidColour);
    const int coordinate_system = ReadNumber(at);
    if (coordinate_system != 1 && coordinate_system != 2) {
      // No colour system of the standard: terminals take the sequence for a selection and
      // pass over its other numbers, which the data ignores (`#1;10;0;0` in old files).
      SelectColour(colour);
      return at;
    }
    if (analysis_) palette_[colour].Defined = true;
    const int x = ColourCoordinate(at);
    const int y = ColourCoordinate(at);
    const int z = ColourCoordinate(at);
    const bool hls = coordinate_system == 1;
    if (x > (hls ? 360 : 100) || y > 100 || z > 100) Fatal(ErrorCode::InvalidColour);
    // A definition selects the colour too, as terminals do: files that define each colour
    // where they start drawing with it depend on that. It counts as used once a sixel sets
    // a pixel in it, so that a file defining all its colours up front counts only those
    // it selects.
    if (!analysis_) {
      picture_.CurrentColour = static_cast<int16_t>(colour);
      return at;
    }
    drawing_colour_ = colour;
    const SixelColour value = hls ? SixelColourFromHls(x, y, z) : SixelColourFromRgb(x, y, z);
    palette_[colour].Red = value.red;
    palette_[colour].Green = value.green;
    palette_[colour].Blue = value.blue;
    return at;
  }

  void CarriageReturn() {
    widest_ = std::max(widest_, column_);
    band_widest_ = std::max(band_widest_, column_);
    column_ = 1;
  }

  // In the analysis: how far the band reached and which of its rows every column of it
  // sets, for finding cells no sixel reaches.
  void RecordBand() {
    const int width = std::max(band_widest_, column_) - 1;
    uint8_t all = 0x3F;
    for (int column = 1; column <= std::min(width, band_columns_); ++column) all &= coverage_[column - 1];
    bands_.push_back({width, all});
    std::fill(coverage_.begin(), coverage_.begin() + std::min(std::max(width, 0), band_columns_), 0);
    band_widest_ = 0;
  }

  void NewLine() {
    if (bands_loop_.KeyStops()) {
      stopped_ = true;
      string_ended_ = true;
      return;
    }
    if (!analysis_) EmitBand();
    if (analysis_) RecordBand();
    row_ += BandRows;
    CarriageReturn();
    bands_loop_.Count(row_);
    // The next band begins below the region: the rest of the file is not needed, once
    // it is known that this string is the picture.
    if (!analysis_ && drawn_ && row_ > settings_.LastRow) string_ended_ = true;
  }

  void EmitBand() {
    // A string holds no picture until a sixel sets a pixel: until then its bands are
    // blank and go out only when that pixel comes.
    if (!drawn_) return;
    const int columns = std::min<int>(picture_.Columns, band_columns_);
    uint8_t* const row = row_store_.data();
    for (int bit = 0; bit < BandRows && columns > 0; ++bit) {
      for (int column = 0; column < columns; ++column)
        row[column] = static_cast<uint8_t>(band_[column] >> (8 * bit));
      context_.sink.EmitPixels(1, row_ + bit, row, columns);
    }
    ClearBand();
  }

  // Rows first to last with no pixel drawn, as far as the region reaches.
  void EmitBlankRows(int first, int last) {
    const int columns = std::min<int>(picture_.Columns, band_columns_);
    last = std::min<int>(last, settings_.LastRow);
    if (columns <= 0) return;
    std::fill(row_store_.begin(), row_store_.begin() + columns, undrawn_);
    for (int row = std::max<int>(first, settings_.FirstRow); row <= last; ++row) {
      context_.sink.EmitPixels(1, row, row_store_.data(), columns);
    }
  }

  void ClearBand() {
    const int columns = std::clamp<int>(std::max(widest_, column_), 0, band_columns_);
    std::fill(band_.begin(), band_.begin() + columns, ColourCells(undrawn_));
  }

  // The end of one string's data. A string without a picture leaves nothing behind.
  void EndOfString() {
    if (data_end_ == DataEnd::EndOfFile) Fatal(ErrorCode::PrematureEnd);
    if (!drawn_ && !stopped_) return;
    // A band that no new line closed is still a band; after an early end this finds the
    // key again or emits only rows below the region.
    if (!ended_after_new_line_) NewLine();
    // Every band the data holds, six rows each.
    data_rows_ = row_ - 1;
    row_ -= BandRows;
  }

  void EndOfPass() {
    // The rows the raster attributes declare beyond the data are background.
    if (!analysis_ && drawn_ && !stopped_ && data_rows_ < settings_.LastRow) {
      EmitBlankRows(data_rows_ + 1, picture_.Rows);
    }
    bands_loop_.Finish();
    if (!analysis_) return;
    if (!drawn_) {
      // No string holds a picture.
      picture_.Rows = 0;
      picture_.Columns = 0;
      return;
    }

    // The raster attributes may declare a height that ends inside the last band, or one
    // beyond it; the picture is never smaller than they say.
    const int declared = introducer_.Pv;
    int rows = data_rows_;
    if (declared > data_rows_ - BandRows) rows = declared;
    const int columns = widest_ - 1;
    if (limits_.of_budget) {
      CheckPictureSize(context_, limits_, columns, rows, destination_);
    } else if (columns > band_columns_) {
      Fatal(ErrorCode::TooWide);
    }
    picture_.Rows = std::min<int>(rows, static_cast<int>(limits_.rows));
    const int declared_columns = std::min<int>(introducer_.Ph, band_columns_);
    picture_.Columns = static_cast<int16_t>(std::max({columns, declared_columns, 0}));

    // Cells no sixel reaches are colour 0, the background: then the picture uses it.
    bool background = picture_.Rows > data_rows_;
    for (size_t band = 0; band < bands_.size() && !background; ++band) {
      const int first_row = 1 + BandRows * static_cast<int>(band);
      if (first_row > picture_.Rows) break;
      const int rows_inside = std::min(BandRows, picture_.Rows - first_row + 1);
      const uint8_t needed = static_cast<uint8_t>((1 << rows_inside) - 1);
      background = bands_[band].width < picture_.Columns || (bands_[band].rows_set & needed) != needed;
    }
    // A picture that selects no colour at all gets its black background and white sixels
    // from the census.
    bool selects = false;
    for (const PaletteEntry& entry : palette_.Entries) selects = selects || entry.Used;
    if (!background || !selects) return;
    const int undrawn = UndrawnColour();
    if (undrawn < 0) {
      palette_[0].Used = true;
      return;
    }
    const BackgroundColour shown = context_.Background();
    palette_[undrawn] = {shown.red, shown.green, shown.blue, true, true};
    picture_.TransparentColour = static_cast<int16_t>(undrawn);
  }

  // In the analysis: the colour number the cells no sixel sets take under background select
  // 1, where the run keeps them transparent or gives a background for them: the first
  // number the picture neither defines nor uses, else the first it does not use. -1 for
  // colour 0, the background.
  int UndrawnColour() {
    if (introducer_.ParameterCount < 2 || introducer_.P2 != 1) return -1;
    Questions& run = context_.Ask();
    if (run.TransparencyKeptFor() == DestinationKind::Analysis && !run.BackgroundGiven()) return -1;
    for (const bool also_defined : {false, true}) {
      for (int colour = 0; colour < 256; ++colour) {
        const PaletteEntry& entry = palette_[colour];
        if (!entry.Used && (also_defined || !entry.Defined)) return colour;
      }
    }
    return -1;
  }

  Reading& context_;
  SixelTokenReader tokens_;
  PictureInfo& picture_;
  SixelIntroducer& introducer_;
  PaletteTable& palette_;
  const OutputSettings& settings_;
  const DestinationKind destination_;
  const bool analysis_;
  const SizeLimits limits_;
  // The progress line, a band at a time, and the key that stops the pass.
  RowLoop bands_loop_;
  int band_columns_ = BandColumns;  // the columns the band store holds
  int row_ = 1;        // the picture row at which the band being read begins
  int column_ = 1;     // the column the next sixel fills
  int widest_ = 0;     // the largest column seen at a carriage return or new line
  int data_rows_ = 0;  // the rows of the picture string's bands
  // In the analysis: each band's width and the rows that all its columns set.
  struct BandCoverage {
    int width;
    uint8_t rows_set;
  };
  std::vector<BandCoverage> bands_;
  int band_widest_ = 0;
  std::vector<uint8_t> coverage_;
  // A sixel of this string has set a pixel: the string is the picture.
  bool drawn_ = false;
  // A key ended the pass.
  bool stopped_ = false;
  // A key, or a band below the region, ended the string's data.
  bool string_ended_ = false;
  // How the data of the string ended, and whether a new line came last before the end.
  DataEnd data_end_ = DataEnd::StringTerminator;
  bool ended_after_new_line_ = false;
  // The data's reading: the buffer's bytes since its last fill, and whether the data began
  // with a token given back, the look-ahead still to come after it.
  const uint8_t* data_bytes_ = nullptr;
  bool look_ahead_pending_ = false;
  // The colour sixels take before the first selection, in every string.
  const int16_t first_colour_ = picture_.CurrentColour;
  // In the analysis: the colour last defined, while no sixel has set a pixel in it yet.
  int drawing_colour_ = -1;
  // The band column by column: byte k of a column (bits 8 k to 8 k + 7) is its pixel in
  // the band's row k.
  std::vector<uint64_t> band_;
  // One row of the band as colour numbers, on its way to the pixel sink.
  std::vector<uint8_t> row_store_;
  // The colour of the cells no sixel sets: 0, or the picture's transparent colour.
  uint8_t undrawn_ = 0;
};

// H, the hue with red at 0, through one channel's sector of the hue circle.
double HlsChannel(double m1, double m2, double hue) {
  if (hue > 360) hue -= 360;
  if (hue < 0) hue += 360;
  if (hue < 60) return m1 + (m2 - m1) * (hue / 60);
  if (hue < 180) return m2;
  if (hue < 240) return m1 + (m2 - m1) * (240 - hue) / 60;
  return m1;
}

}  // namespace

SixelColour SixelColourFromRgb(int red, int green, int blue) {
  return {static_cast<uint8_t>(RoundPercentOf255(red)),
          static_cast<uint8_t>(RoundPercentOf255(green)),
          static_cast<uint8_t>(RoundPercentOf255(blue))};
}

SixelColour SixelColourFromHls(int hue, int lightness, int saturation) {
  // Sixel hues put blue at 0, red at 120 and green at 240 degrees.
  double h = hue - 120.0;
  if (h < 0) h += 360;
  const double l = lightness / 100.0;
  const double s = saturation / 100.0;
  const double m2 = l <= 0.5 ? l * s + l : (l + s) - l * s;
  const double m1 = 2 * l - m2;
  if (saturation == 0) return {ChannelByte(l), ChannelByte(l), ChannelByte(l)};
  return {ChannelByte(HlsChannel(m1, m2, h + 120)), ChannelByte(HlsChannel(m1, m2, h)),
          ChannelByte(HlsChannel(m1, m2, h - 120))};
}

SixelColour SixelRegisterColour(int colour) {
  // The VT340 map in percent: black, blue, red, green, magenta, cyan, yellow, grey 50%,
  // grey 25%, and the light blue, red, green, magenta, cyan, yellow and grey 75%.
  static constexpr std::array<std::array<uint8_t, 3>, 16> Vt340 = {{
      {0, 0, 0},
      {20, 20, 80},
      {80, 13, 13},
      {20, 80, 20},
      {80, 20, 80},
      {20, 80, 80},
      {80, 80, 20},
      {53, 53, 53},
      {26, 26, 26},
      {33, 33, 60},
      {60, 26, 26},
      {33, 60, 33},
      {60, 33, 60},
      {33, 60, 60},
      {60, 60, 33},
      {80, 80, 80},
  }};
  colour &= 0xFF;
  if (colour < 16) {
    const auto& [red, green, blue] = Vt340[colour];
    return SixelColourFromRgb(red, green, blue);
  }
  if (colour < 232) {
    const int cube = colour - 16;  // red, green, blue levels of 51 each, red slowest
    return {static_cast<uint8_t>(51 * (cube / 36)), static_cast<uint8_t>(51 * (cube / 6 % 6)),
            static_cast<uint8_t>(51 * (cube % 6))};
  }
  const uint8_t grey = static_cast<uint8_t>(11 * (colour - 232));  // 0 to 253
  return {grey, grey, grey};
}

double SixelPixelAspect(const PictureInfo& picture) {
  const SixelIntroducer& found = SixelPart(picture);
  if (found.RasterAttributesFound && found.Pan > 0 && found.Pad > 0) {
    return static_cast<double>(found.Pad) / found.Pan;
  }
  const int selector = found.ParameterCount > 0 ? found.P1 : 0;
  switch (selector) {
    case 2: return 1.0 / 5;
    case 3:
    case 4: return 1.0 / 3;
    case 7:
    case 8:
    case 9: return 1.0;
    default: return 1.0 / 2;
  }
}

void ScanSixel(Reading& context, PictureInfo& picture, PaletteTable& palette,
               OutputSettings settings) {
  SixelReader(context, picture, palette, settings).Run();
}

void DecodeSixel(Reading& context, PictureInfo picture, OutputSettings settings,
                 PaletteTable palette) {
  SixelReader(context, picture, palette, settings).Run();
}

}  // namespace murv
