#include "formats/msx/msx_colour.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "console/errors.h"
#include "console/printable.h"
#include "formats/msx/msx_screen2.h"
#include "formats/msx/msx_source.h"
#include "formats/stage.h"

namespace murv {

namespace {

constexpr uint8_t BsaveMarker = 0xFE;
constexpr uint8_t PaletteStartLow = 0x80;  // the palette table starts at xx80
constexpr uint8_t PaletteEndLow = 0x9F;    // and ends at xx9F

// Nearest default colour, indexed by red level * 64 + green level * 8 + blue level.
constexpr std::array<uint8_t, 512> NearestColours = {
    1,  1,  4,  4,  4,  4,  4,  4,   // red 0, green 0
    1,  1,  4,  4,  4,  4,  4,  4,   // red 0, green 1
    1,  1,  1,  4,  4,  4,  4,  4,   // red 0, green 2
    12, 12, 12, 4,  4,  4,  4,  4,   // red 0, green 3
    12, 12, 12, 12, 4,  4,  5,  5,   // red 0, green 4
    12, 12, 2,  2,  5,  5,  5,  5,   // red 0, green 5
    2,  2,  2,  2,  3,  3,  7,  7,   // red 0, green 6
    2,  2,  2,  3,  3,  5,  7,  7,   // red 0, green 7
    1,  1,  1,  4,  4,  4,  4,  4,   // red 1, green 0
    1,  1,  4,  4,  4,  4,  4,  4,   // red 1, green 1
    1,  12, 12, 4,  4,  4,  4,  4,   // red 1, green 2
    12, 12, 12, 12, 4,  4,  5,  5,   // red 1, green 3
    12, 12, 12, 12, 4,  5,  5,  5,   // red 1, green 4
    2,  2,  2,  2,  5,  5,  5,  5,   // red 1, green 5
    7,  7,  7,  7,  7,  7,  7,  7,   // red 1, green 6
    3,  3,  3,  3,  3,  7,  7,  7,   // red 1, green 7
    1,  6,  6,  6,  4,  4,  4,  4,   // red 2, green 0
    1,  6,  6,  6,  4,  4,  4,  4,   // red 2, green 1
    1,  1,  1,  6,  4,  4,  4,  4,   // red 2, green 2
    12, 12, 12, 4,  4,  4,  5,  5,   // red 2, green 3
    12, 12, 12, 12, 5,  5,  5,  5,   // red 2, green 4
    12, 12, 2,  2,  2,  5,  7,  7,   // red 2, green 5
    2,  2,  2,  3,  7,  7,  7,  7,   // red 2, green 6
    3,  3,  3,  3,  3,  3,  7,  7,   // red 2, green 7
    6,  6,  6,  6,  6,  4,  4,  4,   // red 3, green 0
    6,  6,  6,  6,  6,  4,  4,  7,   // red 3, green 1
    6,  6,  6,  6,  6,  4,  4,  4,   // red 3, green 2
    4,  12, 12, 14, 4,  5,  5,  5,   // red 3, green 3
    12, 12, 12, 12, 4,  5,  5,  5,   // red 3, green 4
    12, 12, 12, 12, 5,  5,  7,  7,   // red 3, green 5
    2,  2,  2,  3,  3,  7,  7,  7,   // red 3, green 6
    3,  3,  3,  3,  3,  7,  7,  7,   // red 3, green 7
    6,  6,  6,  13, 13, 13, 4,  4,   // red 4, green 0
    6,  6,  6,  13, 13, 4,  4,  4,   // red 4, green 1
    6,  6,  6,  13, 13, 13, 4,  4,   // red 4, green 2
    6,  6,  6,  13, 13, 5,  5,  5,   // red 4, green 3
    12, 12, 2,  2,  14, 14, 5,  5,   // red 4, green 4
    2,  2,  2,  2,  3,  7,  7,  7,   // red 4, green 5
    2,  2,  2,  3,  3,  7,  7,  7,   // red 4, green 6
    3,  3,  3,  3,  3,  3,  7,  7,   // red 4, green 7
    6,  6,  6,  6,  13, 13, 13, 13,  // red 5, green 0
    6,  6,  6,  6,  13, 13, 13, 4,   // red 5, green 1
    6,  6,  6,  13, 13, 13, 13, 13,  // red 5, green 2
    8,  8,  8,  8,  13, 13, 13, 4,   // red 5, green 3
    10, 10, 10, 13, 13, 13, 4,  4,   // red 5, green 4
    10, 10, 10, 10, 14, 14, 14, 7,   // red 5, green 5
    3,  3,  3,  10, 10, 14, 14, 7,   // red 5, green 6
    3,  3,  3,  3,  3,  7,  7,  7,   // red 5, green 7
    8,  8,  8,  13, 13, 13, 13, 13,  // red 6, green 0
    8,  8,  9,  9,  13, 13, 13, 13,  // red 6, green 1
    8,  8,  8,  13, 13, 13, 13, 13,  // red 6, green 2
    9,  9,  9,  13, 13, 13, 13, 13,  // red 6, green 3
    9,  9,  9,  9,  13, 13, 13, 13,  // red 6, green 4
    10, 10, 10, 10, 10, 9,  13, 13,  // red 6, green 5
    10, 10, 11, 11, 11, 11, 14, 14,  // red 6, green 6
    10, 10, 10, 11, 11, 11, 11, 14,  // red 6, green 7
    8,  8,  8,  8,  13, 13, 13, 13,  // red 7, green 0
    8,  8,  8,  8,  8,  13, 13, 13,  // red 7, green 1
    8,  8,  8,  9,  9,  13, 13, 13,  // red 7, green 2
    9,  9,  9,  9,  9,  13, 13, 13,  // red 7, green 3
    10, 10, 9,  9,  13, 13, 13, 0,   // red 7, green 4
    10, 10, 10, 10, 9,  13, 13, 13,  // red 7, green 5
    10, 10, 10, 10, 11, 11, 15, 0,   // red 7, green 6
    10, 10, 10, 11, 11, 15, 15, 15,  // red 7, green 7
};

// Rounds value / divisor to the nearest integer, halves away from zero, for value >= 0.
constexpr int RoundedQuotient(int value, int divisor) {
  return (2 * value + divisor) / (2 * divisor);
}

// The same for any sign of value (divisor > 0).
constexpr int RoundedSigned(int value, int divisor) {
  return value >= 0 ? RoundedQuotient(value, divisor) : -RoundedQuotient(-value, divisor);
}

void SetEntry(PaletteTable& palette, int colour, int red, int green, int blue) {
  PaletteEntry& entry = palette[colour];
  entry.Red = static_cast<uint8_t>(red & 0xFF);
  entry.Green = static_cast<uint8_t>(green & 0xFF);
  entry.Blue = static_cast<uint8_t>(blue & 0xFF);
  entry.Defined = true;
}

// Five bits of a screen 12 channel to one of its six palette levels: Round(c * 5 / 31).
int Screen12Level(int channel) {
  return RoundedQuotient(channel * 5, 31);
}

int SignedSixBits(int low, int high) {
  int value = (low & 7) | ((high & 7) << 3);
  return value >= 32 ? value - 64 : value;
}

int Squared(int value) {
  return value * value;
}

int ChipError(const Rgb5& shown, const Rgb5& wanted) {
  return Squared(shown.red - wanted.red) + Squared(shown.green - wanted.green) +
         Squared(shown.blue - wanted.blue);
}

// Rounds value / divisor down, for any sign of value (divisor > 0).
constexpr int FloorQuotient(int value, int divisor) {
  return value >= 0 ? value / divisor : -((divisor - 1 - value) / divisor);
}

// The brightness that shows `wanted` best with this J and K (the smallest on a tie), and
// the error it leaves. Each channel the chip shows rises with Y, so its share of the error
// falls while it is at most the wanted value and rises once it is at least that: the sum
// falls up to the smallest of the channels' "at most" ends and rises from the largest of
// their "at least" starts. Only the brightnesses in between need trying, and before them
// only a tie with the best can come first.
int BestBrightness(const Rgb5& wanted, int j, int k, int& error) {
  // Red shows Y + J, green Y + K, blue (5Y - 2J - K + 2) / 4, each held to 0..31; a wanted
  // 31 is never passed, a wanted 0 always reached.
  const int blue_offset = 2 - 2 * j - k;
  const int red_at_most = wanted.red == 31 ? 31 : wanted.red - j;
  const int red_at_least = wanted.red == 0 ? 0 : wanted.red - j;
  const int green_at_most = wanted.green == 31 ? 31 : wanted.green - k;
  const int green_at_least = wanted.green == 0 ? 0 : wanted.green - k;
  // (5Y + offset) / 4 <= blue while 5Y <= 4 blue + 3 - offset; >= blue from 5Y >= 4 blue - offset.
  const int blue_at_most =
      wanted.blue == 31 ? 31 : FloorQuotient(4 * wanted.blue + 3 - blue_offset, 5);
  const int blue_at_least = wanted.blue == 0 ? 0 : -FloorQuotient(blue_offset - 4 * wanted.blue, 5);
  const int falls_to = std::min({red_at_most, green_at_most, blue_at_most});
  const int rises_from = std::max({red_at_least, green_at_least, blue_at_least});
  const int first = std::clamp(std::min(falls_to, rises_from), 0, 31);
  const int last = std::clamp(std::max(falls_to, rises_from), 0, 31);
  int best = first;
  error = ChipError(YjkToRgb(first, j, k), wanted);
  for (int y = first + 1; y <= last; ++y) {
    const int candidate = ChipError(YjkToRgb(y, j, k), wanted);
    if (candidate < error) {
      error = candidate;
      best = y;
    }
  }
  while (best > 0 && ChipError(YjkToRgb(best - 1, j, k), wanted) == error) --best;
  return best;
}

// BestBrightness through a memory of the answers it gave last: a picture has few colours,
// and neighbouring groups try the same J and K for them. Targets outside 0..31 are not
// remembered.
int RememberedBrightness(const Rgb5& wanted, int j, int k, int& error) {
  const bool in_range = wanted.red >= 0 && wanted.red <= 31 && wanted.green >= 0 &&
                        wanted.green <= 31 && wanted.blue >= 0 && wanted.blue <= 31;
  if (!in_range) return BestBrightness(wanted, j, k, error);
  struct Answer {
    uint32_t key = 0;  // 0: an empty slot
    uint8_t brightness = 0;
    uint16_t error = 0;
  };
  constexpr uint32_t Slots = 16384;  // a power of two
  // Made at the first use: a run that needs no screen 12 does not pay for it.
  thread_local std::unique_ptr<std::array<Answer, Slots>> answers;
  if (!answers) answers = std::make_unique<std::array<Answer, Slots>>();
  const uint32_t key =
      ((static_cast<uint32_t>(wanted.red << 10 | wanted.green << 5 | wanted.blue) << 12) |
       static_cast<uint32_t>((j + 32) << 6 | (k + 32))) +
      1;
  Answer& answer = (*answers)[(key * 2654435761u) >> 18];  // the top 14 bits
  if (answer.key != key) {
    int found_error = 0;
    const int brightness = BestBrightness(wanted, j, k, found_error);
    answer = {key, static_cast<uint8_t>(brightness), static_cast<uint16_t>(found_error)};
  }
  error = answer.error;
  return answer.brightness;
}

void TakeSavedPalette(Reading& context, const SavedPaletteTable& saved, int count,
                      PaletteTable& palette) {
  LoadSavedPaletteTable(saved, count, palette);
  context.Tell().Write("Palette uit het bestand\n");
}

// Screens 5, 7, 10 and 11: the palette file the user names, or else the picture's own
// palette when the file holds one, or else the default palette.
void SetPaletteFromFile(Reading& context, const PictureInfo& picture, PaletteTable& palette,
                        DestinationKind destination, const SavedPaletteTable* saved) {
  // The picture's own palette file lies beside it: looked for in the picture's directory
  // first, then in the current one.
  const std::string own_name =
      picture.BaseName + (MsxPart(picture).MsxMode == MsxMode::Screen5 ? ".PL5" : ".PL7");
  const std::string beside = SplitFileName(context.input.Name()).directory + own_name;
  std::optional<std::string> found = context.Beside().FindIgnoringCase(beside);
  if (!found) found = context.Beside().FindIgnoringCase(own_name);
  const std::string proposed = found.value_or(own_name);
  OpenedPaletteFile opened = context.Ask().SourcePaletteFile(proposed, saved != nullptr);
  SetDefaultPalette(palette);
  auto without_file = [&] {
    if (saved != nullptr) TakeSavedPalette(context, *saved, PaletteRegisters, palette);
  };
  if (!opened.file) {
    without_file();
    return;
  }
  // One byte more than the largest palette file tells a larger file from it.
  std::array<uint8_t, MaximumPaletteFileSize + 1> bytes{};
  size_t got = 0;
  while (got < bytes.size()) {
    size_t count = opened.file->Read(bytes.data() + got, bytes.size() - got);
    if (count == 0) break;
    got += count;
  }
  opened.file.reset();
  const int bank = context.Ask().PaletteBank();
  const PaletteFileVerdict verdict = LoadPaletteFile(bytes.data(), got, palette, bank);
  if (verdict == PaletteFileVerdict::NoSuchBank) {
    const int banks = PaletteFileBanks(bytes.data(), got);
    ReportError(context, ErrorCode::BadPaletteFile, Severity::Fatal, destination,
                "bank " + std::to_string(bank) + " bestaat niet in " + Printable(opened.name) + " (" +
                    std::to_string(banks) + (banks == 1 ? " bank)" : " banken)"));
  }
  // A file that does not look like a palette file (its header or its exact size) is
  // refused as one too short for it, and the default palette taken: -p /etc/passwd makes
  // no colours. A batch run names the file and the reason.
  if (verdict == PaletteFileVerdict::TooShort || verdict == PaletteFileVerdict::WrongMarkers) {
    std::string reason;
    if (context.Ask().NamesReasons()) {
      reason = Printable(opened.name) + (verdict == PaletteFileVerdict::TooShort
                                             ? ": " + std::to_string(got) + " bytes, te kort"
                                             : ": geen BSAVE header en niet 32 bytes per bank");
    }
    ReportError(context, ErrorCode::BadPaletteFile, Severity::NotFatal, destination, reason);
  }
  if (verdict != PaletteFileVerdict::Loaded) without_file();
}

// Screen 6: a palette file, when one is answered, gives registers 0 to 3.
void SetScreen6PaletteFromFile(Reading& context, const PictureInfo& picture, PaletteTable& palette,
                               DestinationKind destination) {
  const std::string own_name = picture.BaseName + ".PL6";
  const std::string beside = SplitFileName(context.input.Name()).directory + own_name;
  std::optional<std::string> found = context.Beside().FindIgnoringCase(beside);
  if (!found) found = context.Beside().FindIgnoringCase(own_name);
  OpenedPaletteFile opened = context.Ask().Screen6PaletteFile(found.value_or(own_name), found.has_value());
  if (!opened.file) return;
  std::array<uint8_t, MaximumPaletteFileSize + 1> bytes{};
  size_t got = 0;
  while (got < bytes.size()) {
    const size_t count = opened.file->Read(bytes.data() + got, bytes.size() - got);
    if (count == 0) break;
    got += count;
  }
  PaletteTable loaded;
  const PaletteFileVerdict verdict = LoadPaletteFile(bytes.data(), got, loaded, context.Ask().PaletteBank());
  if (verdict == PaletteFileVerdict::TooShort) {
    ReportError(context, ErrorCode::BadPaletteFile, Severity::NotFatal, destination);
  }
  if (verdict != PaletteFileVerdict::Loaded) return;
  for (int colour = 0; colour < 4; ++colour) {
    palette[colour].Red = loaded[colour].Red;
    palette[colour].Green = loaded[colour].Green;
    palette[colour].Blue = loaded[colour].Blue;
  }
}

// Screens 10 and 11: the YJK colours of screen 12, and the 16 registers after them.
void SetYjkPalette(Reading& context, const PictureInfo& picture, PaletteTable& palette,
                   DestinationKind destination, const SavedPaletteTable* saved) {
  SetScreen12Palette(palette);
  PaletteTable registers;
  SetPaletteFromFile(context, picture, registers, destination, saved);
  for (int index = 0; index < PaletteRegisters; ++index) {
    palette[YjkPaletteBase + index] = registers[index];
  }
}

}  // namespace

uint8_t ComponentForLevel(int level) {
  return static_cast<uint8_t>(RoundedQuotient(std::clamp(level, 0, 7) * 255, 7));
}

int LevelForComponent(int component) {
  return RoundedQuotient(std::clamp(component, 0, 255) * 7, 255);
}

int MsxBitsPerPixel(MsxMode mode) {
  switch (mode) {
    case MsxMode::Screen5:
    case MsxMode::Screen7:
      return 4;
    case MsxMode::Screen6:
    case MsxMode::Stp:
      return 2;
    default:
      return 8;
  }
}

void SetDefaultPalette(PaletteTable& palette) {
  for (int colour = 0; colour < 16; ++colour) {
    const RegisterLevels& levels = PowerOnLevels[colour];
    SetEntry(palette, colour, ComponentForLevel(levels.red), ComponentForLevel(levels.green),
             ComponentForLevel(levels.blue));
  }
}

void SetScreen6Palette(PaletteTable& palette) {
  SetEntry(palette, 0, 0, 0, 0);
  SetEntry(palette, 1, 0, 0, 0);
  SetEntry(palette, 2, 36, 219, 36);
  SetEntry(palette, 3, 109, 219, 109);
}

void SetStpPalette(PaletteTable& palette) {
  SetEntry(palette, 0, 255, 255, 255);
  SetEntry(palette, 1, 0, 0, 0);
  SetEntry(palette, 2, 109, 255, 109);
  SetEntry(palette, 3, 73, 109, 255);
}

void SetScreen8Palette(PaletteTable& palette) {
  for (int green = 0; green < 8; ++green) {
    for (int red = 0; red < 8; ++red) {
      for (int blue = 0; blue < 4; ++blue) {
        SetEntry(palette, 32 * green + 4 * red + blue, ComponentForLevel(red),
                 ComponentForLevel(green), 85 * blue);
      }
    }
  }
}

void SetScreen12Palette(PaletteTable& palette) {
  for (int green = 0; green < 6; ++green) {
    for (int red = 0; red < 6; ++red) {
      for (int blue = 0; blue < 6; ++blue) {
        const int colour = 36 * green + 6 * red + blue;
        SetEntry(palette, colour, 51 * red, 51 * green, 51 * blue);
        palette[colour].Used = true;
      }
    }
  }
}

uint16_t PaletteTableAddress(MsxMode mode) {
  return mode == MsxMode::Screen5 || mode == MsxMode::Screen6 ? 0x7680 : 0xFA80;
}

void LoadSavedPaletteTable(const SavedPaletteTable& table, int count, PaletteTable& palette) {
  for (int index = 0; index < count && index < PaletteRegisters; ++index) {
    const uint8_t red_blue = table[2 * index];
    const uint8_t green = table[2 * index + 1];
    SetEntry(palette, index, ComponentForLevel((red_blue >> 4) & 7), ComponentForLevel(green & 7),
             ComponentForLevel(red_blue & 7));
  }
}

void SetUpMsxPalette(Reading& context, const PictureInfo& picture, PaletteTable& palette,
                     DestinationKind destination, const SavedPaletteTable* saved) {
  switch (MsxPart(picture).MsxMode) {
    case MsxMode::Screen6:
      SetScreen6Palette(palette);
      // Screen 6 shows four colours: the first four registers.
      if (saved != nullptr) TakeSavedPalette(context, *saved, 4, palette);
      SetScreen6PaletteFromFile(context, picture, palette, destination);
      break;
    case MsxMode::Screen8:
      SetScreen8Palette(palette);
      break;
    case MsxMode::Screen12:
      if (MsxPart(picture).MsxYjkPalette) {
        SetYjkPalette(context, picture, palette, destination, saved);
        break;
      }
      context.Tell().Write("Voor scherm 12 wordt een vast palette gebruikt\n");
      SetScreen12Palette(palette);
      break;
    case MsxMode::Stp:
      SetStpPalette(palette);
      break;
    case MsxMode::Screen5:
    case MsxMode::Screen7:
      SetPaletteFromFile(context, picture, palette, destination, saved);
      break;
    case MsxMode::Screen2: {
      // The TMS9918 colours; colour 0 lets the backdrop through, black as the loader sets it.
      const TmsColours& colours = DefaultTmsColours();
      for (int colour = 0; colour < 16; ++colour) {
        const SignedRgb& shown = colours[colour == 0 ? 1 : colour];
        SetEntry(palette, colour, shown.red, shown.green, shown.blue);
      }
      break;
    }
    case MsxMode::Screen4:
      SetDefaultPalette(palette);
      if (saved != nullptr) TakeSavedPalette(context, *saved, PaletteRegisters, palette);
      break;
  }
}

PaletteFileBytes MakePaletteFile(MsxMode mode,
                                 const std::array<RegisterLevels, PaletteRegisters>& registers) {
  const uint8_t page = static_cast<uint8_t>(PaletteTableAddress(mode) >> 8);
  PaletteFileBytes bytes{BsaveMarker, PaletteStartLow, page, PaletteEndLow, page, 0, 0};
  for (int index = 0; index < PaletteRegisters; ++index) {
    const RegisterLevels& levels = registers[index];
    bytes[7 + 2 * index] = static_cast<uint8_t>(((levels.red & 7) << 4) | (levels.blue & 7));
    bytes[8 + 2 * index] = static_cast<uint8_t>(levels.green & 7);
  }
  return bytes;
}

namespace {

bool IsBsavePaletteFile(const uint8_t* bytes, size_t size) {
  // Only the low bytes of the addresses are tested: one layout serves both screens.
  return size >= PaletteFileSize && bytes[0] == BsaveMarker && bytes[1] == PaletteStartLow &&
         bytes[3] == PaletteEndLow;
}

}  // namespace

int PaletteFileBanks(const uint8_t* bytes, size_t size) {
  if (IsBsavePaletteFile(bytes, size)) return 1;
  if (size % PaletteTableSize == 0 && size <= MaximumPaletteFileSize) {
    return static_cast<int>(size / PaletteTableSize);
  }
  return 0;
}

PaletteFileVerdict LoadPaletteFile(const uint8_t* bytes, size_t size, PaletteTable& palette, int bank) {
  const int banks = PaletteFileBanks(bytes, size);
  if (banks == 0) return size < PaletteFileSize ? PaletteFileVerdict::TooShort : PaletteFileVerdict::WrongMarkers;
  if (bank < 0 || bank >= banks) return PaletteFileVerdict::NoSuchBank;
  if (!IsBsavePaletteFile(bytes, size)) {
    // Banks of registers without a header, as the chip takes them: three bits a level.
    SavedPaletteTable table{};
    std::copy_n(bytes + bank * PaletteTableSize, PaletteTableSize, table.begin());
    LoadSavedPaletteTable(table, PaletteRegisters, palette);
    return PaletteFileVerdict::Loaded;
  }
  for (int index = 0; index < PaletteRegisters; ++index) {
    const uint8_t red_blue = bytes[7 + 2 * index];
    const uint8_t green = bytes[8 + 2 * index];
    // A proper file has bits 7 and 3 clear; stray bits make levels above 7, which are
    // scaled all the same and kept to eight bits, as the machine's own loaders did.
    SetEntry(palette, index, RoundedQuotient((red_blue >> 4) * 255, 7),
             RoundedQuotient(green * 255, 7), RoundedQuotient((red_blue & 0x0F) * 255, 7));
  }
  return PaletteFileVerdict::Loaded;
}

namespace {

// What the chip shows, and its screen 12 colour number, for every Y (five bits) and the
// group's J and K (six bits each): worked out once, looked up for every pixel.
struct YjkShown {
  std::vector<uint16_t> rgb;  // 0RRRRRGGGGGBBBBB
  std::vector<uint8_t> colour;
};

size_t YjkIndex(int y, int j, int k) {
  return static_cast<size_t>(y) << 12 | static_cast<size_t>(j & 63) << 6 | static_cast<size_t>(k & 63);
}

const YjkShown& ShownYjkTable() {
  static const YjkShown table = [] {
    YjkShown made;
    made.rgb.resize(size_t{1} << 17);
    made.colour.resize(size_t{1} << 17);
    for (int y = 0; y < 32; ++y) {
      for (int j = -32; j < 32; ++j) {
        for (int k = -32; k < 32; ++k) {
          const Rgb5 shown = YjkToRgb(y, j, k);
          made.rgb[YjkIndex(y, j, k)] = static_cast<uint16_t>(shown.red << 10 | shown.green << 5 | shown.blue);
          made.colour[YjkIndex(y, j, k)] = static_cast<uint8_t>(
              36 * Screen12Level(shown.green) + 6 * Screen12Level(shown.red) + Screen12Level(shown.blue));
        }
      }
    }
    return made;
  }();
  return table;
}

}  // namespace

std::array<Rgb5, 4> ShownYjkGroup(const YjkGroup& group) {
  const int k = SignedSixBits(group[0], group[1]);
  const int j = SignedSixBits(group[2], group[3]);
  const uint16_t* rgb = ShownYjkTable().rgb.data();
  const auto unpacked = [](int packed) { return Rgb5{packed >> 10, (packed >> 5) & 31, packed & 31}; };
  return {unpacked(rgb[YjkIndex(group[0] >> 3, j, k)]), unpacked(rgb[YjkIndex(group[1] >> 3, j, k)]),
          unpacked(rgb[YjkIndex(group[2] >> 3, j, k)]), unpacked(rgb[YjkIndex(group[3] >> 3, j, k)])};
}

std::array<uint8_t, 4> DecodeYjkGroup(const YjkGroup& group) {
  const int k = SignedSixBits(group[0], group[1]);
  const int j = SignedSixBits(group[2], group[3]);
  const uint8_t* colour = ShownYjkTable().colour.data();
  return {colour[YjkIndex(group[0] >> 3, j, k)], colour[YjkIndex(group[1] >> 3, j, k)],
          colour[YjkIndex(group[2] >> 3, j, k)], colour[YjkIndex(group[3] >> 3, j, k)]};
}

namespace {

YjkGroup ChooseYjkGroup(const std::array<Rgb5, 4>& pixels) {
  // Start from the exact inverse of the chip for the group's average colour:
  // Y = B/2 + R/4 + G/8, J = R - Y, K = G - Y, then try the neighbouring J and K and keep the pair
  // that shows the four pixels with the least squared error, each pixel with its own best Y.
  int red = 0, green = 0, blue = 0;
  for (const Rgb5& pixel : pixels) {
    red += pixel.red;
    green += pixel.green;
    blue += pixel.blue;
  }
  // Over sums of four pixels, 32 times the average's Y is 4 B + 2 R + G.
  const int brightness32 = 4 * blue + 2 * red + green;
  const int start_j = std::clamp(RoundedSigned(8 * red - brightness32, 32), -32, 31);
  const int start_k = std::clamp(RoundedSigned(8 * green - brightness32, 32), -32, 31);

  int best_error = std::numeric_limits<int>::max();
  int best_j = start_j, best_k = start_k;
  std::array<int, 4> best_y{};
  for (int step = 0; step < 9; ++step) {
    // The starting pair first, so that ties keep it.
    static constexpr int Offsets[9][2] = {{0, 0},   {-1, 0}, {1, 0},  {0, -1}, {0, 1},
                                          {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    const int j = start_j + Offsets[step][0];
    const int k = start_k + Offsets[step][1];
    if (j < -32 || j > 31 || k < -32 || k > 31) continue;
    int error = 0;
    std::array<int, 4> ys{};
    // A pair wins only with less error than the best so far: once it has as much, the
    // rest of its pixels need not be tried.
    for (size_t pixel = 0; pixel < 4 && error < best_error; ++pixel) {
      int pixel_error = 0;
      ys[pixel] = RememberedBrightness(pixels[pixel], j, k, pixel_error);
      error += pixel_error;
    }
    if (error < best_error) {
      best_error = error;
      best_j = j;
      best_k = k;
      best_y = ys;
    }
  }
  return PackYjkGroup({best_y[0] << 3, best_y[1] << 3, best_y[2] << 3, best_y[3] << 3}, best_j, best_k);
}

// The groups chosen last, by their four colours: pictures repeat groups (flat areas,
// patterns, dithering), and choosing is the costly part. Key 0 is an empty slot.
struct ChosenGroup {
  uint64_t key = 0;
  YjkGroup bytes{};
};
constexpr size_t RememberedGroups = 4096;  // a power of two

}  // namespace

YjkGroup EncodeYjkGroup(const std::array<Rgb5, 4>& pixels) {
  // Twelve five-bit components make the key; other values are chosen without memory.
  uint64_t key = 0;
  for (const Rgb5& pixel : pixels) {
    for (int component : {pixel.red, pixel.green, pixel.blue}) {
      if (component < 0 || component > 31) return ChooseYjkGroup(pixels);
      key = key << 5 | static_cast<uint64_t>(component);
    }
  }
  key += 1;
  thread_local std::unique_ptr<std::array<ChosenGroup, RememberedGroups>> chosen;
  if (!chosen) chosen = std::make_unique<std::array<ChosenGroup, RememberedGroups>>();
  ChosenGroup& slot = (*chosen)[(key * 0x9E3779B97F4A7C15ull) >> 52];  // the top 12 bits
  if (slot.key != key) slot = {key, ChooseYjkGroup(pixels)};
  return slot.bytes;
}

uint8_t NearestDefaultColour(int red_level, int green_level, int blue_level) {
  return NearestColours[(red_level & 7) * 64 + (green_level & 7) * 8 + (blue_level & 7)];
}

}  // namespace murv
