// Lloyd's k-means in OKLab over the picture's colours (gathered at five bits a component),
// started from the quantiser's palette, then with every centre held to the nearest colour
// the chip can show and a few more rounds among those.
#include "formats/msx/msx_palette_choice.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "formats/colour/perceptual.h"
#include "formats/msx/msx_dither.h"

namespace murv {

namespace {

struct Bin {
  Oklab colour;
  float weight = 0;
};

struct ShownRegisterTable {
  std::array<Oklab, 512> lab{};
  ShownRegisterTable() {
    for (int index = 0; index < 512; ++index) {
      const SignedRgb shown = ShownRegister({index >> 6, (index >> 3) & 7, index & 7});
      lab[index] = OklabFromComponents(shown.red, shown.green, shown.blue);
    }
  }
};

const ShownRegisterTable& Shown() {
  static const ShownRegisterTable table;
  return table;
}

int NearestShown(const Oklab& colour, const std::vector<bool>& taken) {
  int best = 0;
  float best_distance = std::numeric_limits<float>::max();
  for (int index = 0; index < 512; ++index) {
    if (taken[index]) continue;
    const float distance = SquaredDistance(colour, Shown().lab[index]);
    if (distance < best_distance) {
      best_distance = distance;
      best = index;
    }
  }
  return best;
}

std::vector<Bin> GatherBins(const uint8_t* rgb, size_t pixels) {
  std::vector<float> weights(32768, 0.0f);
  std::vector<std::array<float, 3>> sums(32768, {0, 0, 0});
  for (size_t pixel = 0; pixel < pixels; ++pixel) {
    const uint8_t* colour = rgb + 3 * pixel;
    const int index = (colour[0] >> 3) << 10 | (colour[1] >> 3) << 5 | (colour[2] >> 3);
    weights[index] += 1;
    sums[index][0] += colour[0];
    sums[index][1] += colour[1];
    sums[index][2] += colour[2];
  }
  std::vector<Bin> bins;
  for (int index = 0; index < 32768; ++index) {
    if (weights[index] == 0) continue;
    const float weight = weights[index];
    bins.push_back({OklabFromComponents(static_cast<int>(sums[index][0] / weight + 0.5f),
                                        static_cast<int>(sums[index][1] / weight + 0.5f),
                                        static_cast<int>(sums[index][2] / weight + 0.5f)),
                    weight});
  }
  return bins;
}

// One round: every bin to its nearest centre, every free centre to the mean of its bins.
// Lightness counts `lightness_weight` times in the distance.
void Round(const std::vector<Bin>& bins, std::vector<Oklab>& centres, const std::vector<bool>& fixed,
           float lightness_weight = 1) {
  std::vector<std::array<float, 4>> sums(centres.size(), {0, 0, 0, 0});
  for (const Bin& bin : bins) {
    size_t best = 0;
    float best_distance = std::numeric_limits<float>::max();
    for (size_t index = 0; index < centres.size(); ++index) {
      const float lightness = bin.colour.lightness - centres[index].lightness;
      const float distance = SquaredDistance(bin.colour, centres[index]) + (lightness_weight - 1) * lightness * lightness;
      if (distance < best_distance) {
        best_distance = distance;
        best = index;
      }
    }
    sums[best][0] += bin.weight * bin.colour.lightness;
    sums[best][1] += bin.weight * bin.colour.a;
    sums[best][2] += bin.weight * bin.colour.b;
    sums[best][3] += bin.weight;
  }
  for (size_t index = 0; index < centres.size(); ++index) {
    if (fixed[index] || sums[index][3] == 0) continue;
    centres[index] = {sums[index][0] / sums[index][3], sums[index][1] / sums[index][3],
                      sums[index][2] / sums[index][3]};
  }
}

// The centres held to the shown colours: locked ones first, then each free one to the
// nearest not taken yet, so that no two registers hold the same colour; without mixing,
// a few more rounds among the shown colours (lightness counting `lightness_weight` times).
std::array<RegisterLevels, PaletteRegisters> HeldToShown(const std::vector<Bin>& bins, std::vector<Oklab> centres,
                                                         const std::vector<bool>& fixed, int count, RegistersFor use,
                                                         float lightness_weight = 1) {
  std::array<RegisterLevels, PaletteRegisters> registers{};
  std::vector<bool> taken(512, false);
  std::vector<int> chosen(count, 0);
  for (int pass = 0; pass < 3; ++pass) {
    std::fill(taken.begin(), taken.end(), false);
    for (int index = 0; index < count; ++index) {
      if (!fixed[index] && pass == 0) continue;
      if (pass == 0) {
        chosen[index] = NearestShown(centres[index], std::vector<bool>(512, false));
        taken[chosen[index]] = true;
      }
    }
    for (int index = 0; index < count; ++index) {
      if (fixed[index]) {
        taken[chosen[index]] = true;
        continue;
      }
      chosen[index] = NearestShown(centres[index], taken);
      taken[chosen[index]] = true;
    }
    if (pass == 2 || use == RegistersFor::Mixing) break;
    // Among the shown colours: assign again, and move to the new means.
    for (int index = 0; index < count; ++index) centres[index] = Shown().lab[chosen[index]];
    Round(bins, centres, fixed, lightness_weight);
  }
  for (int index = 0; index < count; ++index) {
    registers[index] = {chosen[index] >> 6, (chosen[index] >> 3) & 7, chosen[index] & 7};
  }
  return registers;
}

// Luma (Y' = 0.299 R' + 0.587 G' + 0.114 B') smoothed by an 11-tap Gaussian (sigma 1.5)
// across and then down, the rows and columns the whole window covers.
std::vector<float> Smoothed(const std::vector<float>& plane, int width, int height) {
  static const std::array<float, 11> kernel = [] {
    std::array<float, 11> taps{};
    float sum = 0;
    for (int index = 0; index < 11; ++index) {
      taps[index] = std::exp(-static_cast<float>((index - 5) * (index - 5)) / (2 * 1.5f * 1.5f));
      sum += taps[index];
    }
    for (float& tap : taps) tap /= sum;
    return taps;
  }();
  const int across = width - 10, down = height - 10;
  std::vector<float> rows(static_cast<size_t>(across) * height);
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < across; ++column) {
      float sum = 0;
      for (int tap = 0; tap < 11; ++tap) sum += kernel[tap] * plane[static_cast<size_t>(row) * width + column + tap];
      rows[static_cast<size_t>(row) * across + column] = sum;
    }
  }
  std::vector<float> smoothed(static_cast<size_t>(across) * down);
  for (int row = 0; row < down; ++row) {
    for (int column = 0; column < across; ++column) {
      float sum = 0;
      for (int tap = 0; tap < 11; ++tap) sum += kernel[tap] * rows[static_cast<size_t>(row + tap) * across + column];
      smoothed[static_cast<size_t>(row) * across + column] = sum;
    }
  }
  return smoothed;
}

float Luma(int red, int green, int blue) { return 0.299f * static_cast<float>(red) + 0.587f * static_cast<float>(green) + 0.114f * static_cast<float>(blue); }

// The structural similarity of the picture's luma and that of the picture shown in the
// registers (each pixel the nearest in OKLab, as it will be written): 1 the same.
float LumaSimilarity(const uint8_t* rgb, int width, int height, const std::array<RegisterLevels, PaletteRegisters>& registers,
                     int count) {
  if (width < 11 || height < 11) return 0;
  std::vector<Oklab> shown_lab(count);
  std::vector<float> shown_luma(count);
  for (int index = 0; index < count; ++index) {
    const SignedRgb shown = ShownRegister(registers[index]);
    shown_lab[index] = OklabFromComponents(shown.red, shown.green, shown.blue);
    shown_luma[index] = Luma(shown.red, shown.green, shown.blue);
  }
  const size_t pixels = static_cast<size_t>(width) * height;
  std::vector<float> a(pixels), b(pixels), aa(pixels), bb(pixels), ab(pixels);
  for (size_t pixel = 0; pixel < pixels; ++pixel) {
    const uint8_t* colour = rgb + 3 * pixel;
    const Oklab lab = OklabFromComponents(colour[0], colour[1], colour[2]);
    int nearest = 0;
    for (int index = 1; index < count; ++index) {
      if (SquaredDistance(lab, shown_lab[index]) < SquaredDistance(lab, shown_lab[nearest])) nearest = index;
    }
    a[pixel] = Luma(colour[0], colour[1], colour[2]);
    b[pixel] = shown_luma[nearest];
    aa[pixel] = a[pixel] * a[pixel];
    bb[pixel] = b[pixel] * b[pixel];
    ab[pixel] = a[pixel] * b[pixel];
  }
  const std::vector<float> mean_a = Smoothed(a, width, height), mean_b = Smoothed(b, width, height);
  const std::vector<float> square_a = Smoothed(aa, width, height), square_b = Smoothed(bb, width, height);
  const std::vector<float> product = Smoothed(ab, width, height);
  constexpr float C1 = (0.01f * 255) * (0.01f * 255), C2 = (0.03f * 255) * (0.03f * 255);
  double sum = 0;
  for (size_t index = 0; index < mean_a.size(); ++index) {
    const float ma = mean_a[index], mb = mean_b[index];
    const float covariance = product[index] - ma * mb;
    sum += ((2 * ma * mb + C1) * (2 * covariance + C2)) /
           ((ma * ma + mb * mb + C1) * (square_a[index] - ma * ma + square_b[index] - mb * mb + C2));
  }
  return static_cast<float>(sum / static_cast<double>(mean_a.size()));
}

}  // namespace

RegisterLevels NearestRegisterLevels(int red, int green, int blue) {
  const int index =
      NearestShown(OklabFromComponents(red, green, blue), std::vector<bool>(512, false));
  return {index >> 6, (index >> 3) & 7, index & 7};
}

std::array<RegisterLevels, PaletteRegisters> ChooseRegisters(
    const uint8_t* rgb, size_t pixels, int count, const std::array<int32_t, 16>& locked,
    const std::vector<std::array<uint8_t, 3>>& seeds, RegistersFor use, int width) {
  count = std::clamp(count, 1, PaletteRegisters);
  const std::vector<Bin> bins = GatherBins(rgb, pixels);
  std::vector<Oklab> centres(count);
  std::vector<bool> fixed(count, false);
  size_t next_seed = 0;
  for (int index = 0; index < count; ++index) {
    if (locked[index] >= 0) {
      const RegisterLevels levels = NearestRegisterLevels(
          locked[index] >> 16, (locked[index] >> 8) & 255, locked[index] & 255);
      centres[index] = Shown().lab[levels.red * 64 + levels.green * 8 + levels.blue];
      fixed[index] = true;
    } else if (next_seed < seeds.size()) {
      const auto& seed = seeds[next_seed++];
      centres[index] = OklabFromComponents(seed[0], seed[1], seed[2]);
    } else if (!bins.empty()) {
      centres[index] = bins[(index * bins.size()) / count].colour;
    }
  }
  // A picture whose colours come to no more shown colours than there are free registers
  // gets those, each kept exactly.
  std::vector<int> few;
  std::vector<bool> seen(512, false);
  const std::vector<bool> none_taken(512, false);
  for (int index = 0; index < count; ++index) {
    if (!fixed[index]) continue;
    seen[NearestShown(centres[index], none_taken)] = true;
  }
  const int free = static_cast<int>(std::count(fixed.begin(), fixed.end(), false));
  for (const Bin& bin : bins) {
    const int shown = NearestShown(bin.colour, none_taken);
    if (seen[shown]) continue;
    seen[shown] = true;
    few.push_back(shown);
    if (static_cast<int>(few.size()) > free) break;
  }
  if (static_cast<int>(few.size()) <= free) {
    std::array<RegisterLevels, PaletteRegisters> registers{};
    size_t next = 0;
    for (int index = 0; index < count; ++index) {
      const int shown = fixed[index]        ? NearestShown(centres[index], none_taken)
                        : next < few.size() ? few[next++]
                                            : -1;
      if (shown >= 0) registers[index] = {shown >> 6, (shown >> 3) & 7, shown & 7};
    }
    return registers;
  }
  if (use == RegistersFor::NearestColour && count <= 4 && width > 0 && pixels >= static_cast<size_t>(width)) {
    // So few colours, unmixed, show a picture mostly by keeping its light and dark parts
    // apart: the centres are also sought with lightness counting more, and the registers
    // whose picture keeps the most of the structure of the light win.
    std::array<RegisterLevels, PaletteRegisters> best{};
    float best_similarity = -2;
    for (const float weight : {1.0f, 2.0f, 4.0f}) {
      std::vector<Oklab> sought = centres;
      for (int round = 0; round < 8; ++round) Round(bins, sought, fixed, weight);
      const std::array<RegisterLevels, PaletteRegisters> registers = HeldToShown(bins, sought, fixed, count, use, weight);
      const float similarity = LumaSimilarity(rgb, width, static_cast<int>(pixels / width), registers, count);
      if (similarity > best_similarity) {
        best_similarity = similarity;
        best = registers;
      }
    }
    return best;
  }
  for (int round = 0; round < 8; ++round) Round(bins, centres, fixed);
  if (use == RegistersFor::Mixing && !bins.empty()) {
    // Out from the picture's mean colour, so that mixtures reach its edges.
    Oklab mean{};
    float weight = 0;
    for (const Bin& bin : bins) {
      mean.lightness += bin.weight * bin.colour.lightness;
      mean.a += bin.weight * bin.colour.a;
      mean.b += bin.weight * bin.colour.b;
      weight += bin.weight;
    }
    mean = {mean.lightness / weight, mean.a / weight, mean.b / weight};
    constexpr float Spread = 1.15f;
    for (int index = 0; index < count; ++index) {
      if (fixed[index]) continue;
      Oklab& centre = centres[index];
      centre = {mean.lightness + Spread * (centre.lightness - mean.lightness),
                mean.a + Spread * (centre.a - mean.a), mean.b + Spread * (centre.b - mean.b)};
    }
  }
  return HeldToShown(bins, centres, fixed, count, use);
}

}  // namespace murv
