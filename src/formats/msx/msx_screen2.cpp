#include "formats/msx/msx_screen2.h"

#include <algorithm>
#include <limits>

namespace murv {

namespace {

constexpr int NameTable = 0x1800;
constexpr int ColourTable = 0x2000;
constexpr int Screen2Sprites = 0x1B00;
constexpr int Screen4Sprites = 0x1E00;

struct NamedTable {
  const char* name;
  TmsColours colours;
};

const NamedTable Tables[] = {
    {"openmsx",
     {{{0, 5, 0},
       {0, 5, 0},
       {60, 197, 72},
       {115, 217, 124},
       {91, 96, 223},
       {130, 130, 238},
       {189, 105, 80},
       {98, 228, 235},
       {221, 112, 89},
       {254, 146, 124},
       {204, 204, 92},
       {221, 216, 134},
       {55, 175, 64},
       {185, 112, 181},
       {202, 211, 201},
       {249, 255, 248}}}},
    {"tms9918a",
     {{{0, 10, 0},
       {0, 10, 0},
       {0, 241, 4},
       {61, 251, 78},
       {74, 84, 255},
       {118, 118, 255},
       {239, 85, 38},
       {9, 255, 255},
       {255, 85, 40},
       {255, 121, 78},
       {214, 214, 0},
       {231, 222, 67},
       {0, 214, 1},
       {220, 86, 213},
       {197, 215, 196},
       {244, 255, 243}}}},
    {"toshiba",
     {{{0, 0, 0},
       {0, 0, 0},
       {110, 208, 110},
       {143, 239, 143},
       {76, 76, 223},
       {127, 127, 255},
       {192, 93, 93},
       {127, 223, 223},
       {223, 110, 110},
       {255, 127, 127},
       {208, 208, 93},
       {239, 239, 143},
       {93, 176, 93},
       {192, 93, 192},
       {208, 208, 208},
       {239, 239, 239}}}},
    // The power-on palette at openMSX's levels 0, 39, 82, 115, 155, 186, 224, 255.
    {"msx2",
     {{{0, 0, 0},
       {0, 0, 0},
       {39, 224, 39},
       {115, 255, 115},
       {39, 39, 255},
       {82, 115, 255},
       {186, 39, 39},
       {82, 224, 255},
       {255, 39, 39},
       {255, 115, 115},
       {224, 224, 39},
       {224, 224, 155},
       {39, 155, 39},
       {224, 82, 186},
       {186, 186, 186},
       {255, 255, 255}}}},
};

// Where the pattern and colour bytes of the segment at a column and row lie.
int SegmentOffset(int column, int row) {
  const int third = row / 64;
  const int character = (row / 8 % 8) * 32 + column / 8;
  return third * 0x800 + character * 8 + row % 8;
}

struct Candidate {
  Oklab lab;
  LinearRgb linear;
};

// Where a wanted colour lies between two (0 at the first, 1 at the second) in linear
// light, and how far it is from their nearest mixture.
struct Mixture {
  float share = 0;
  float distance = 0;
};

Mixture MixtureOf(const LinearRgb& wanted, const LinearRgb& one, const LinearRgb& other) {
  const float red = other.red - one.red, green = other.green - one.green,
              blue = other.blue - one.blue;
  const float length = red * red + green * green + blue * blue;
  const float along = (wanted.red - one.red) * red + (wanted.green - one.green) * green +
                      (wanted.blue - one.blue) * blue;
  const float share = length > 0 ? std::clamp(along / length, 0.0f, 1.0f) : 0.0f;
  const float off_red = wanted.red - one.red - share * red;
  const float off_green = wanted.green - one.green - share * green;
  const float off_blue = wanted.blue - one.blue - share * blue;
  return {share, off_red * off_red + off_green * off_green + off_blue * off_blue};
}

// Ordered dithering inside a segment's two colours: the pair whose mixtures come nearest
// the segment's eight pixels, and each pixel the second colour where its share of it
// passes the matrix's threshold.
void EncodeOrderedSegment(const std::vector<SignedRgb>& pixels,
                          const std::vector<Candidate>& candidates, int first, int segment,
                          int row, DitherMethod method, std::vector<uint8_t>& memory) {
  std::array<LinearRgb, 8> wanted{};
  for (int pixel = 0; pixel < 8; ++pixel) {
    wanted[pixel] = LinearFrom(
        Clamped(pixels[static_cast<size_t>(row) * TmsColumns + segment * 8 + pixel]));
  }
  const int count = static_cast<int>(candidates.size());
  float best_error = std::numeric_limits<float>::max();
  int best_one = 0, best_other = 0;
  for (int one = 0; one < count; ++one) {
    for (int other = one; other < count; ++other) {
      float error = 0;
      for (int pixel = 0; pixel < 8 && error < best_error; ++pixel) {
        error += MixtureOf(wanted[pixel], candidates[one].linear, candidates[other].linear)
                     .distance;
      }
      if (error < best_error) {
        best_error = error;
        best_one = one;
        best_other = other;
      }
    }
  }
  // The foreground (a set bit) is the first colour, the background the second.
  uint8_t pattern = 0;
  for (int pixel = 0; pixel < 8; ++pixel) {
    const float share =
        MixtureOf(wanted[pixel], candidates[best_one].linear, candidates[best_other].linear)
            .share;
    const float threshold = (static_cast<float>(OrderedThreshold(method, segment * 8 + pixel, row)) + 0.5f) / 64;
    if (share < threshold) pattern = static_cast<uint8_t>(pattern | 0x80 >> pixel);
  }
  const int offset = SegmentOffset(segment * 8, row);
  memory[offset] = pattern;
  memory[ColourTable + offset] =
      static_cast<uint8_t>((first + best_one) << 4 | (first + best_other));
}

}  // namespace

bool TmsPaletteNamed(const std::string& name, TmsColours& colours) {
  for (const NamedTable& table : Tables) {
    if (name == table.name) {
      colours = table.colours;
      return true;
    }
  }
  return false;
}

std::string TmsPaletteNames() {
  std::string names;
  for (const NamedTable& table : Tables)
    names += std::string(names.empty() ? "" : ", ") + table.name;
  return names;
}

const TmsColours& DefaultTmsColours() {
  return Tables[0].colours;
}

std::vector<uint8_t> DecodeTmsPicture(const std::vector<uint8_t>& memory) {
  std::vector<uint8_t> colours(static_cast<size_t>(TmsColumns) * TmsRows, 0);
  // Every address below comes within the video memory's tables (the last: the colour of
  // character 255's last line in the third third); a shorter memory reads zeros beyond
  // its end.
  static_assert(ColourTable + 2 * 0x800 + 255 * 8 + 7 < TmsMemorySize);
  std::vector<uint8_t> padded;
  const uint8_t* at = memory.data();
  if (memory.size() < TmsMemorySize) {
    padded = memory;
    padded.resize(TmsMemorySize, 0);
    at = padded.data();
  }
  uint8_t* pixel = colours.data();
  for (int row = 0; row < TmsRows; ++row) {
    // A character is eight pixels of one pattern byte in two colours: one look-up each.
    for (int cell = 0; cell < TmsColumns / 8; ++cell, pixel += 8) {
      // The name table says which character of the row's third is shown here.
      const int character = at[NameTable + (row / 8) * 32 + cell];
      const int offset = (row / 64) * 0x800 + character * 8 + row % 8;
      const unsigned pattern = at[offset];
      const uint8_t colour = at[ColourTable + offset];
      const uint8_t shown[2] = {static_cast<uint8_t>(colour & 15), static_cast<uint8_t>(colour >> 4)};
      pixel[0] = shown[pattern >> 7], pixel[1] = shown[(pattern >> 6) & 1];
      pixel[2] = shown[(pattern >> 5) & 1], pixel[3] = shown[(pattern >> 4) & 1];
      pixel[4] = shown[(pattern >> 3) & 1], pixel[5] = shown[(pattern >> 2) & 1];
      pixel[6] = shown[(pattern >> 1) & 1], pixel[7] = shown[pattern & 1];
    }
  }
  return colours;
}

std::vector<uint8_t> EncodeTmsPicture(const std::vector<SignedRgb>& pixels, const SignedRgb* shown,
                                      int first, int count, DitherMethod method, MsxMode mode) {
  std::vector<uint8_t> memory(TmsMemorySize, 0);
  for (int index = 0; index < 768; ++index)
    memory[NameTable + index] = static_cast<uint8_t>(index % 256);
  if (mode == MsxMode::Screen4) {
    memory[Screen4Sprites] = 0xD8;
  } else {
    memory[Screen2Sprites] = 0xD0;
  }
  std::vector<Candidate> candidates(count);
  for (int index = 0; index < count; ++index) {
    const SignedRgb& colour = shown[index];
    candidates[index] = {OklabFromComponents(colour.red, colour.green, colour.blue),
                         LinearFrom(colour)};
  }
  if (IsOrdered(method)) {
    for (int row = 0; row < TmsRows; ++row) {
      for (int segment = 0; segment < TmsColumns / 8; ++segment)
        EncodeOrderedSegment(pixels, candidates, first, segment, row, method, memory);
    }
    return memory;
  }
  const bool diffused = Diffuses(method);
  ErrorRows errors;
  errors.Start(method, TmsColumns, 1, DiffusedErrorLimit);
  for (int row = 0; row < TmsRows; ++row) {
    const bool left_to_right = !diffused || row % 2 == 0;
    const int ahead = left_to_right ? 1 : -1;
    for (int step = 0; step < TmsColumns / 8; ++step) {
      const int segment = left_to_right ? step : TmsColumns / 8 - 1 - step;
      // The segment's pixels in the order they are chosen, and what reaches them.
      std::array<int, 8> columns{};
      std::array<LinearRgb, 8> wanted{};
      for (int pixel = 0; pixel < 8; ++pixel) {
        columns[pixel] = segment * 8 + (left_to_right ? pixel : 7 - pixel);
        const LinearRgb colour =
            LinearFrom(Clamped(pixels[static_cast<size_t>(row) * TmsColumns + columns[pixel]]));
        const LinearRgb carried = diffused ? errors.Carried(columns[pixel]) : LinearRgb{};
        wanted[pixel] = {colour.red + carried.red, colour.green + carried.green,
                         colour.blue + carried.blue};
      }
      // Every pair, each pixel taking the nearer of its two as the error inside the
      // segment moves it along (7/16 to the next pixel, as the diffusion does).
      float best_error = std::numeric_limits<float>::max();
      int best_first = 0, best_second = 0;
      for (int one = 0; one < count; ++one) {
        for (int other = one; other < count; ++other) {
          float error = 0;
          LinearRgb moved{};
          for (int pixel = 0; pixel < 8 && error < best_error; ++pixel) {
            const LinearRgb target{std::clamp(wanted[pixel].red + moved.red, 0.0f, 1.0f),
                                   std::clamp(wanted[pixel].green + moved.green, 0.0f, 1.0f),
                                   std::clamp(wanted[pixel].blue + moved.blue, 0.0f, 1.0f)};
            const Oklab lab = OklabFromLinear(target);
            const float to_one = SquaredDistance(lab, candidates[one].lab);
            const float to_other = SquaredDistance(lab, candidates[other].lab);
            const Candidate& chosen = candidates[to_one <= to_other ? one : other];
            error += std::min(to_one, to_other);
            if (diffused) {
              moved = {7 / 16.0f * (target.red - chosen.linear.red),
                       7 / 16.0f * (target.green - chosen.linear.green),
                       7 / 16.0f * (target.blue - chosen.linear.blue)};
            }
          }
          if (error < best_error) {
            best_error = error;
            best_first = one;
            best_second = other;
          }
        }
      }
      // The segment itself: the foreground is the first colour, the background the second.
      uint8_t pattern = 0;
      for (int pixel = 0; pixel < 8; ++pixel) {
        const int column = columns[pixel];
        const LinearRgb colour =
            LinearFrom(Clamped(pixels[static_cast<size_t>(row) * TmsColumns + column]));
        const LinearRgb carried = diffused ? errors.Carried(column) : LinearRgb{};
        const LinearRgb target{std::clamp(colour.red + carried.red, 0.0f, 1.0f),
                               std::clamp(colour.green + carried.green, 0.0f, 1.0f),
                               std::clamp(colour.blue + carried.blue, 0.0f, 1.0f)};
        const Oklab lab = OklabFromLinear(target);
        const bool foreground = SquaredDistance(lab, candidates[best_first].lab) <=
                                SquaredDistance(lab, candidates[best_second].lab);
        if (foreground) pattern = static_cast<uint8_t>(pattern | 0x80 >> (column % 8));
        const LinearRgb& light = candidates[foreground ? best_first : best_second].linear;
        if (diffused) {
          errors.Spread(
              column,
              {target.red - light.red, target.green - light.green, target.blue - light.blue},
              ahead);
        }
      }
      const int offset = SegmentOffset(segment * 8, row);
      memory[offset] = pattern;
      memory[ColourTable + offset] =
          static_cast<uint8_t>((first + best_first) << 4 | (first + best_second));
    }
    if (diffused) errors.NextRow();
  }
  return memory;
}

}  // namespace murv
