// Lloyd's k-means in OKLab over the picture's colours (gathered at five bits a component),
// started from the quantiser's palette, then with every centre held to the nearest colour
// the chip can show and a few more rounds among those.
#include "formats/msx/msx_palette_choice.h"

#include <algorithm>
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
void Round(const std::vector<Bin>& bins, std::vector<Oklab>& centres,
           const std::vector<bool>& fixed) {
  std::vector<std::array<float, 4>> sums(centres.size(), {0, 0, 0, 0});
  for (const Bin& bin : bins) {
    size_t best = 0;
    float best_distance = std::numeric_limits<float>::max();
    for (size_t index = 0; index < centres.size(); ++index) {
      const float distance = SquaredDistance(bin.colour, centres[index]);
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

}  // namespace

RegisterLevels NearestRegisterLevels(int red, int green, int blue) {
  const int index =
      NearestShown(OklabFromComponents(red, green, blue), std::vector<bool>(512, false));
  return {index >> 6, (index >> 3) & 7, index & 7};
}

std::array<RegisterLevels, PaletteRegisters> ChooseRegisters(
    const uint8_t* rgb, size_t pixels, int count, const std::array<int32_t, 16>& locked,
    const std::vector<std::array<uint8_t, 3>>& seeds, RegistersFor use) {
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
  std::array<RegisterLevels, PaletteRegisters> registers{};
  // Held to the shown colours: locked ones first, then each free one to the nearest not
  // taken yet, so that no two registers hold the same colour.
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
    Round(bins, centres, fixed);
  }
  for (int index = 0; index < count; ++index) {
    registers[index] = {chosen[index] >> 6, (chosen[index] >> 3) & 7, chosen[index] & 7};
  }
  return registers;
}

}  // namespace murv
