// MSX colours: the fixed palettes of the screens, the palette files of screens 5 and 7,
// and the YJK colour groups of screen 12.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "picture/picture_records.h"

namespace murv {

struct Reading;

// Level L as a component 0..255: Round(L * 255 / 7).
uint8_t ComponentForLevel(int level);
// A component 0..255 as the nearest level 0..7.
int LevelForComponent(int component);

// Screens 2 and 4, of patterns and colours per 8 x 1 pixels rather than pixel values.
inline bool IsTmsMode(MsxMode mode) { return mode == MsxMode::Screen2 || mode == MsxMode::Screen4; }

// Bits per pixel of a mode's picture data: 4 (screens 5, 7), 2 (screen 6, STP), 8.
int MsxBitsPerPixel(MsxMode mode);

void SetDefaultPalette(PaletteTable& palette);
void SetScreen6Palette(PaletteTable& palette);
void SetStpPalette(PaletteTable& palette);
// GGGRRRBB: green in bits 7-5, red in bits 4-2, blue in bits 1-0.
void SetScreen8Palette(PaletteTable& palette);
// 216 colours 36 g + 6 r + b with six levels per component; also marked Used.
void SetScreen12Palette(PaletteTable& palette);

// The video chip's palette table, as a BSAVE image of the screen memory holds it when it
// reaches 0x769F (screens 5 and 6) or 0xFA9F (screens 7 and 8): 16 registers of two
// bytes, 0RRR0BBB and 00000GGG, which COLOR=RESTORE loads.
constexpr int PaletteTableSize = 32;
using SavedPaletteTable = std::array<uint8_t, PaletteTableSize>;
// Where the table is in the screen memory of a mode.
uint16_t PaletteTableAddress(MsxMode mode);

// The colours of a source in this mode; screens 5 and 7 ask for a palette file. With a
// saved table (screens 5, 6 and 7), the file's own palette takes the place of the default.
void SetUpMsxPalette(Reading& context, const PictureInfo& picture, PaletteTable& palette,
                     DestinationKind destination, const SavedPaletteTable* saved = nullptr);
// Registers 0 to count - 1 from a saved table, three bits per component as the chip takes them.
void LoadSavedPaletteTable(const SavedPaletteTable& table, int count, PaletteTable& palette);

// A palette file: a BSAVE image of the 32-byte palette table of the video memory.
//   0  0xFE            3  end address, low byte 0x9F
//   1  start address,  5  execution address (ignored)
//      low byte 0x80   7  16 registers of two bytes: 0RRR0BBB, then 00000GGG
constexpr size_t PaletteFileSize = 39;
using PaletteFileBytes = std::array<uint8_t, PaletteFileSize>;
constexpr int PaletteRegisters = 16;

struct RegisterLevels {
  int red = 0;
  int green = 0;
  int blue = 0;
};
// The MSX2 power-on palette, registers 0 to 15, at the chip's levels: the palette shown
// and the colours dithered to without a palette file are both made from it.
constexpr std::array<RegisterLevels, PaletteRegisters> PowerOnLevels = {{
    {0, 0, 0}, {0, 0, 0}, {1, 6, 1}, {3, 7, 3}, {1, 1, 7}, {2, 3, 7}, {5, 1, 1}, {2, 6, 7},
    {7, 1, 1}, {7, 3, 3}, {6, 6, 1}, {6, 6, 4}, {1, 4, 1}, {6, 2, 5}, {5, 5, 5}, {7, 7, 7},
}};
// The palette file for screens 5 and 6 (table at 0x7680) or 7, 8, 10, 11 and 12 (at 0xFA80).
PaletteFileBytes MakePaletteFile(MsxMode mode,
                                 const std::array<RegisterLevels, PaletteRegisters>& registers);

// The painting program's palette file instead holds banks of 16 registers without a
// header, 32 bytes each (0RRR0BBB, 00000GGG), eight of them in a 256-byte file.
constexpr size_t MaximumPaletteFileSize = 8 * PaletteTableSize;
// How many banks a palette file holds: 1 for the BSAVE form, size / 32 for banks, 0 when
// the bytes are neither.
int PaletteFileBanks(const uint8_t* bytes, size_t size);

enum class PaletteFileVerdict { Loaded, TooShort, WrongMarkers, NoSuchBank };
// Registers 0..15 from a palette file's bytes, from bank `bank` of a file of banks. A file
// of neither form is too short below 39 bytes. Leaves the palette as it was unless the
// file is loaded.
PaletteFileVerdict LoadPaletteFile(const uint8_t* bytes, size_t size, PaletteTable& palette, int bank = 0);

// Screens 10 and 11: colours 0 to 215 are screen 12's, the 16 palette registers follow.
constexpr int YjkPaletteBase = 216;

// Screen 12 holds colour in groups of four bytes: five bits of brightness Y per pixel and,
// in the low three bits of the four bytes, the signed six-bit J and K shared by the group
// (K low, K high, J low, J high).
struct Rgb5 {
  int red = 0;
  int green = 0;
  int blue = 0;
  bool operator==(const Rgb5&) const = default;
};
using YjkGroup = std::array<uint8_t, 4>;

// What the video chip shows for one pixel: R = Y + J, G = Y + K,
// B = (5Y - 2J - K + 2) / 4, each held to 0..31. Division truncates toward zero, as the
// chip's does.
inline Rgb5 YjkToRgb(int y, int j, int k) {
  return {std::clamp(y + j, 0, 31), std::clamp(y + k, 0, 31),
          std::clamp((5 * y - 2 * j - k + 2) / 4, 0, 31)};
}
// The group's bytes: each pixel's high bits (Y in bits 7-3, or on screens 10 and 11 a
// register in bits 7-4 and bit 3 set) over K's low and high three bits in the first two
// bytes and J's in the last two.
inline YjkGroup PackYjkGroup(const std::array<int, 4>& high, int j, int k) {
  const int j_bits = j & 0x3F;
  const int k_bits = k & 0x3F;
  return {static_cast<uint8_t>(high[0] | (k_bits & 7)), static_cast<uint8_t>(high[1] | (k_bits >> 3)),
          static_cast<uint8_t>(high[2] | (j_bits & 7)), static_cast<uint8_t>(high[3] | (j_bits >> 3))};
}
// What the chip shows for the four pixels of a group, in five-bit components.
std::array<Rgb5, 4> ShownYjkGroup(const YjkGroup& group);
// The four pixels' colour numbers in the screen 12 palette.
std::array<uint8_t, 4> DecodeYjkGroup(const YjkGroup& group);
// The group bytes that show the four pixels (five-bit components) as closely as the chip can.
YjkGroup EncodeYjkGroup(const std::array<Rgb5, 4>& pixels);

// The default palette's colour nearest to the levels, by the table MSX painters used.
uint8_t NearestDefaultColour(int red_level, int green_level, int blue_level);

}  // namespace murv
