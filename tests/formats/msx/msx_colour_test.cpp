#include "formats/msx/msx_colour.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <random>
#include <vector>

namespace murv {
namespace {

TEST(MsxColour, LevelsScaleBothWays) {
  const int scale[8] = {0, 36, 73, 109, 146, 182, 219, 255};
  for (int level = 0; level < 8; ++level) {
    EXPECT_EQ(ComponentForLevel(level), scale[level]);
    EXPECT_EQ(LevelForComponent(scale[level]), level);
  }
  EXPECT_EQ(LevelForComponent(18), 0);  // 0.494
  EXPECT_EQ(LevelForComponent(19), 1);  // 0.522
}

TEST(MsxColour, FixedPalettes) {
  PaletteTable palette;
  SetDefaultPalette(palette);
  EXPECT_EQ(palette[5], (PaletteEntry{73, 109, 255, true, false}));
  EXPECT_EQ(palette[13], (PaletteEntry{219, 73, 182, true, false}));
  EXPECT_FALSE(palette[16].Defined);

  PaletteTable screen8;
  SetScreen8Palette(screen8);
  // Green 7, red 1, blue 2.
  EXPECT_EQ(screen8[7 * 32 + 1 * 4 + 2], (PaletteEntry{36, 255, 170, true, false}));

  PaletteTable screen12;
  SetScreen12Palette(screen12);
  // Green 1, red 2, blue 3.
  EXPECT_EQ(screen12[36 + 12 + 3], (PaletteEntry{102, 51, 153, true, true}));
  EXPECT_EQ(screen12[215], (PaletteEntry{255, 255, 255, true, true}));
  for (int colour = 216; colour < 256; ++colour) EXPECT_EQ(screen12[colour], PaletteEntry{});

  PaletteTable stp;
  SetStpPalette(stp);
  EXPECT_EQ(stp[0], (PaletteEntry{255, 255, 255, true, false}));
  EXPECT_EQ(stp[1], (PaletteEntry{0, 0, 0, true, false}));
}

TEST(MsxColour, PaletteFileLayout) {
  std::array<RegisterLevels, PaletteRegisters> registers{};
  registers[0] = {7, 6, 5};
  registers[15] = {1, 2, 3};
  const PaletteFileBytes screen5 = MakePaletteFile(MsxMode::Screen5, registers);
  const PaletteFileBytes screen7 = MakePaletteFile(MsxMode::Screen7, registers);
  const std::vector<uint8_t> head5(screen5.begin(), screen5.begin() + 9);
  const std::vector<uint8_t> head7(screen7.begin(), screen7.begin() + 9);
  EXPECT_EQ(head5, (std::vector<uint8_t>{0xFE, 0x80, 0x76, 0x9F, 0x76, 0, 0, 0x75, 0x06}));
  EXPECT_EQ(head7, (std::vector<uint8_t>{0xFE, 0x80, 0xFA, 0x9F, 0xFA, 0, 0, 0x75, 0x06}));
  EXPECT_EQ(screen5[37], 0x13);
  EXPECT_EQ(screen5[38], 0x02);

  // What is written reads back, whichever screen's addresses it carries.
  for (const PaletteFileBytes& bytes : {screen5, screen7}) {
    PaletteTable palette;
    ASSERT_EQ(LoadPaletteFile(bytes.data(), bytes.size(), palette), PaletteFileVerdict::Loaded);
    EXPECT_EQ(palette[0], (PaletteEntry{255, 219, 182, true, false}));
    EXPECT_EQ(palette[15], (PaletteEntry{36, 73, 109, true, false}));
  }
}

TEST(MsxColour, PaletteFilesThatAreNotLoaded) {
  std::array<RegisterLevels, PaletteRegisters> registers{};
  PaletteFileBytes bytes = MakePaletteFile(MsxMode::Screen5, registers);
  PaletteTable palette;
  EXPECT_EQ(LoadPaletteFile(bytes.data(), 38, palette), PaletteFileVerdict::TooShort);
  for (size_t marker : {0u, 1u, 3u}) {
    PaletteFileBytes damaged = bytes;
    damaged[marker] ^= 0x01;
    EXPECT_EQ(LoadPaletteFile(damaged.data(), damaged.size(), palette),
              PaletteFileVerdict::WrongMarkers);
  }
  EXPECT_EQ(palette, PaletteTable{});
  // Stray high bits give levels above 7, scaled and kept to eight bits.
  bytes[7] = 0xF8;
  bytes[8] = 0x09;
  ASSERT_EQ(LoadPaletteFile(bytes.data(), bytes.size(), palette), PaletteFileVerdict::Loaded);
  EXPECT_EQ(palette[0], (PaletteEntry{546 & 0xFF, 328 & 0xFF, 291 & 0xFF, true, false}));
}

// The video chip's view of a group of bytes, per pixel, as five-bit components.
TEST(MsxYjk, DecodingFollowsTheVideoChip) {
  struct Case {
    const char* name;
    YjkGroup group;
    std::array<uint8_t, 4> colours;
  };
  const Case cases[] = {
      // Y 31, J = K = 0: R 31, G 31, B (155 + 2) / 4 held to 31.
      {"white", {0xF8, 0xF8, 0xF8, 0xF8}, {215, 215, 215, 215}},
      {"black", {0x00, 0x00, 0x00, 0x00}, {0, 0, 0, 0}},
      // K = 31 (low 7, high 3), J = 0, Y 31: green held to 31, level 5; blue (155-31+2)/4 = 31.
      {"K 31", {0xFF, 0xFB, 0xF8, 0xF8}, {215, 215, 215, 215}},
      // Y 16, J = K = -16 (low 0, high 6): R 0, G 0, B (80 + 32 + 16 + 2) / 4 held to 31.
      {"pure blue", {0x80, 0x86, 0x80, 0x86}, {5, 5, 5, 5}},
      // Y 8, J 23, K -8 (low 0, high 7): R 31, G 0, B (40 - 46 + 8 + 2) / 4 = 1.
      {"pure red", {0x40, 0x47, 0x47, 0x42}, {30, 30, 30, 30}},
      // J 8, K 8, Y 0, 8, 16, 24: R and G 8, 16, 24, 31; B (5Y - 24 + 2) / 4 = 0, 4, 14, 24.
      {"ramp",
       {0x00, 0x49, 0x80, 0xC1},
       {36 * 1 + 6 * 1 + 0, 36 * 3 + 6 * 3 + 1, 36 * 4 + 6 * 4 + 2, 36 * 5 + 6 * 5 + 4}},
      // The bytes an encoder without the chip's blue term makes for white and red still
      // show white and red.
      {"white, J = K = 1", {0xF1, 0xF0, 0xF1, 0xF0}, {215, 215, 215, 215}},
      {"red, J 31, K -1", {0x07, 0x07, 0x07, 0x03}, {30, 30, 30, 30}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(DecodeYjkGroup(test.group), test.colours);
  }
}

TEST(MsxYjk, ChipFormulaHoldsEachChannel) {
  EXPECT_EQ(YjkToRgb(31, 31, 31), (Rgb5{31, 31, 16}));  // (155 - 62 - 31 + 2) / 4
  EXPECT_EQ(YjkToRgb(0, -32, -32), (Rgb5{0, 0, 24}));   // (0 + 64 + 32 + 2) / 4
  EXPECT_EQ(YjkToRgb(3, 0, 0), (Rgb5{3, 3, 4}));        // 17 / 4
  EXPECT_EQ(YjkToRgb(0, 31, 0), (Rgb5{31, 0, 0}));      // (0 - 62 + 2) / 4 held to 0
}

int Level(int colour, int channel) {
  // Colour numbers are 36 g + 6 r + b.
  return channel == 0 ? (colour / 6) % 6 : channel == 1 ? colour / 36 : colour % 6;
}

TEST(MsxYjk, EveryPaletteColourComesBackWithinALevel) {
  int exact = 0;
  for (int colour = 0; colour < 216; ++colour) {
    const int red = 51 * Level(colour, 0), green = 51 * Level(colour, 1),
              blue = 51 * Level(colour, 2);
    const Rgb5 pixel{red >> 3, green >> 3, blue >> 3};
    const std::array<uint8_t, 4> decoded =
        DecodeYjkGroup(EncodeYjkGroup({pixel, pixel, pixel, pixel}));
    for (uint8_t shown : decoded) {
      for (int channel = 0; channel < 3; ++channel) {
        EXPECT_LE(std::abs(Level(shown, channel) - Level(colour, channel)), 1)
            << "colour " << colour << " shown as " << int(shown);
      }
      if (shown == colour) ++exact;
    }
  }
  // Most come back exactly.
  EXPECT_GT(exact, 4 * 200);
}

TEST(MsxYjk, EncodingKeepsPrimariesAndWhite) {
  const Rgb5 white{31, 31, 31}, red{31, 0, 0}, blue{0, 0, 31}, yellow{31, 31, 0};
  // Y 27, J = K = 4: R 31, G 31, B (135 - 8 - 4 + 2) / 4 = 31, all exact.
  EXPECT_EQ(EncodeYjkGroup({white, white, white, white}), (YjkGroup{0xDC, 0xD8, 0xDC, 0xD8}));
  EXPECT_EQ(DecodeYjkGroup(EncodeYjkGroup({red, red, red, red})),
            (std::array<uint8_t, 4>{30, 30, 30, 30}));
  EXPECT_EQ(DecodeYjkGroup(EncodeYjkGroup({blue, blue, blue, blue})),
            (std::array<uint8_t, 4>{5, 5, 5, 5}));
  // Two colours in one group share J and K: each still keeps its hue.
  const std::array<uint8_t, 4> mixed = DecodeYjkGroup(EncodeYjkGroup({red, red, yellow, yellow}));
  for (int pixel = 0; pixel < 2; ++pixel) {
    EXPECT_GE(Level(mixed[pixel], 0), 4);
    EXPECT_LE(Level(mixed[pixel], 1), 2);
    EXPECT_GE(Level(mixed[pixel + 2], 0), 4);
    EXPECT_GE(Level(mixed[pixel + 2], 1), 3);
  }
}

// The encoder's choice by the plainest search: from the J and K of the group's average,
// the nine pairs around it in order, every Y for every pixel, the least squared error, the
// first on a tie.
YjkGroup SearchedYjkGroup(const std::array<Rgb5, 4>& pixels) {
  auto rounded = [](int value, int divisor) {
    return value >= 0 ? (2 * value + divisor) / (2 * divisor)
                      : -((2 * -value + divisor) / (2 * divisor));
  };
  int red = 0, green = 0, blue = 0;
  for (const Rgb5& pixel : pixels) red += pixel.red, green += pixel.green, blue += pixel.blue;
  const int brightness32 = 4 * blue + 2 * red + green;
  const int start_j = std::clamp(rounded(8 * red - brightness32, 32), -32, 31);
  const int start_k = std::clamp(rounded(8 * green - brightness32, 32), -32, 31);
  const int offsets[9][2] = {{0, 0},   {-1, 0}, {1, 0},  {0, -1}, {0, 1},
                             {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
  int best_error = INT_MAX, best_j = 0, best_k = 0;
  std::array<int, 4> best_y{};
  for (const auto& offset : offsets) {
    const int j = start_j + offset[0], k = start_k + offset[1];
    if (j < -32 || j > 31 || k < -32 || k > 31) continue;
    int error = 0;
    std::array<int, 4> ys{};
    for (size_t pixel = 0; pixel < 4; ++pixel) {
      int least = INT_MAX;
      for (int y = 0; y < 32; ++y) {
        const Rgb5 shown = YjkToRgb(y, j, k);
        const int dr = shown.red - pixels[pixel].red, dg = shown.green - pixels[pixel].green,
                  db = shown.blue - pixels[pixel].blue;
        if (dr * dr + dg * dg + db * db < least) least = dr * dr + dg * dg + db * db, ys[pixel] = y;
      }
      error += least;
    }
    if (error < best_error) best_error = error, best_j = j, best_k = k, best_y = ys;
  }
  return {static_cast<uint8_t>(best_y[0] << 3 | (best_k & 7)),
          static_cast<uint8_t>(best_y[1] << 3 | ((best_k & 0x3F) >> 3)),
          static_cast<uint8_t>(best_y[2] << 3 | (best_j & 7)),
          static_cast<uint8_t>(best_y[3] << 3 | ((best_j & 0x3F) >> 3))};
}

TEST(MsxYjk, EncodingChoosesWhatTheFullSearchChooses) {
  // Groups of near colours (as pictures have), of any colours, of targets past 0..31 (as
  // adjusted targets may be), and each group again later (from the encoder's memory).
  std::mt19937 random(12);
  std::vector<std::array<Rgb5, 4>> groups;
  for (int index = 0; index < 6000; ++index) {
    const int spread = index % 3 == 0 ? 4 : 31;
    const int low = index % 5 == 4 ? -24 : 0, high = index % 5 == 4 ? 55 : 31;
    std::uniform_int_distribution<int> component(low, high), offset(-spread, spread);
    const Rgb5 base{component(random), component(random), component(random)};
    std::array<Rgb5, 4> group{};
    for (Rgb5& pixel : group) {
      pixel = {std::clamp(base.red + offset(random), low, high),
               std::clamp(base.green + offset(random), low, high),
               std::clamp(base.blue + offset(random), low, high)};
    }
    groups.push_back(group);
  }
  for (int pass = 0; pass < 2; ++pass) {
    int mismatches = 0;
    for (const auto& group : groups) {
      if (EncodeYjkGroup(group) != SearchedYjkGroup(group) && ++mismatches <= 5) {
        ADD_FAILURE() << "group " << group[0].red << "," << group[0].green << "," << group[0].blue
                      << " ...";
      }
    }
    EXPECT_EQ(mismatches, 0) << "pass " << pass;
  }
}

TEST(MsxColour, NearestDefaultColourTable) {
  EXPECT_EQ(NearestDefaultColour(0, 0, 0), 1);
  EXPECT_EQ(NearestDefaultColour(7, 7, 7), 15);
  EXPECT_EQ(NearestDefaultColour(7, 1, 1), 8);
  EXPECT_EQ(NearestDefaultColour(0, 7, 2), 2);
  EXPECT_EQ(NearestDefaultColour(7, 6, 6), 15);
  EXPECT_EQ(NearestDefaultColour(7, 6, 7), 0);  // as the table has it
  EXPECT_EQ(NearestDefaultColour(3, 3, 3), 14);
}

}  // namespace
}  // namespace murv
