#include "formats/msx/msx_dither.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "formats/msx/msx_colour_map.h"

namespace murv {

namespace {

// What openMSX shows for the chip's levels (its default "normal" monitor: gamma 1.1 over
// the V9958's five-bit output, the three-bit levels widened to five bits as 4 L + L / 2):
// the machine as its users see it, not the evenly spaced L * 255 / 7.
constexpr uint8_t ShownThreeBitLevels[8] = {0, 39, 82, 115, 155, 186, 224, 255};
constexpr uint8_t ShownFiveBitLevels[32] = {0,   11,  21,  30,  39,  48,  57,  65,  74,  82,  91,
                                            99,  107, 115, 123, 131, 139, 147, 155, 163, 171, 178,
                                            186, 194, 202, 209, 217, 224, 232, 239, 247, 255};

SignedRgb ShownLevels(int red, int green, int blue) {
  return {ShownThreeBitLevels[red & 7], ShownThreeBitLevels[green & 7], ShownThreeBitLevels[blue & 7]};
}

// Screen 8 blue: two bits, which the chip widens to levels 0, 2, 4 and 7 of three bits.
constexpr int Screen8BlueLevels[4] = {0, 2, 4, 7};

// The two shown levels of a table that bracket a component: the one at or below it and
// the one above (the same at the ends).
template <size_t Size>
std::array<int, 2> BracketingLevels(const uint8_t (&shown)[Size], const int* levels, int count,
                                    int component) {
  int below = 0;
  for (int index = 0; index < count; ++index) {
    if (shown[levels[index]] <= component) below = index;
  }
  return {below, std::min(below + 1, count - 1)};
}

// Screen 8: the nearest in OKLab of the eight colours whose components bracket the
// wanted one's; a perceptual space hardly ever puts the nearest colour further away.
class Screen8Colours final : public ShownColours {
 public:
  uint8_t Choose(const SignedRgb& wanted) const override {
    static constexpr int Eight[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    const SignedRgb colour = Clamped(wanted);
    const auto reds = BracketingLevels(ShownThreeBitLevels, Eight, 8, colour.red);
    const auto greens = BracketingLevels(ShownThreeBitLevels, Eight, 8, colour.green);
    const auto blues = BracketingLevels(ShownThreeBitLevels, Screen8BlueLevels, 4, colour.blue);
    const Oklab lab = OklabFromComponents(colour.red, colour.green, colour.blue);
    uint8_t best = 0;
    float best_distance = std::numeric_limits<float>::max();
    for (int red : reds) {
      for (int green : greens) {
        for (int blue : blues) {
          const uint8_t value = static_cast<uint8_t>(green * 32 + red * 4 + blue);
          const float distance = SquaredDistance(lab, shown_lab_[value]);
          if (distance < best_distance) {
            best_distance = distance;
            best = value;
          }
        }
      }
    }
    return best;
  }
  SignedRgb Shown(uint8_t value) const override {
    return ShownLevels((value >> 2) & 7, value >> 5, Screen8BlueLevels[value & 3]);
  }

  Screen8Colours() {
    for (int value = 0; value < 256; ++value) {
      const SignedRgb shown = Shown(static_cast<uint8_t>(value));
      shown_lab_[value] = OklabFromComponents(shown.red, shown.green, shown.blue);
    }
  }

 private:
  std::array<Oklab, 256> shown_lab_{};
};

// The machine's power-on colours, chosen by a rule of the undithered writer.
class RuleColours final : public ShownColours {
 public:
  using Rule = uint8_t (*)(const SignedRgb& wanted);
  explicit RuleColours(Rule rule) : rule_(rule) {}
  uint8_t Choose(const SignedRgb& wanted) const override { return rule_(Clamped(wanted)); }
  SignedRgb Shown(uint8_t value) const override {
    const RegisterLevels& levels = PowerOnLevels[value & 15];
    return ShownLevels(levels.red, levels.green, levels.blue);
  }

 private:
  Rule rule_;
};

class StampColours final : public ShownColours {
 public:
  explicit StampColours(int digitize_level) : level_(digitize_level) {}
  uint8_t Choose(const SignedRgb& wanted) const override {
    return StampValue(wanted.red, wanted.green, wanted.blue, level_);
  }
  SignedRgb Shown(uint8_t value) const override {
    return value == 1 ? SignedRgb{0, 0, 0} : SignedRgb{255, 255, 255};
  }

 private:
  int level_;
};

// What the chip shows for each of the 32768 five-bit colours, in OKLab and in linear light.
struct ShownFiveBitColours {
  std::vector<Oklab> lab;
  std::vector<LinearRgb> linear;
  ShownFiveBitColours() : lab(32768), linear(32768) {
    for (int index = 0; index < 32768; ++index) {
      const SignedRgb shown{ShownFiveBitLevels[index >> 10], ShownFiveBitLevels[(index >> 5) & 31],
                            ShownFiveBitLevels[index & 31]};
      linear[index] = LinearFrom(shown);
      lab[index] = OklabFromLinear(linear[index]);
    }
  }
};

const ShownFiveBitColours& FiveBitColours() {
  static const ShownFiveBitColours colours;
  return colours;
}

int FiveBitIndex(const Rgb5& colour) { return colour.red << 10 | colour.green << 5 | colour.blue; }

// The J and K of a group are searched this far either side of those of its mean colour.
constexpr int JkWindow = 4;

// The group bytes for four wanted colours (linear light): every J and K within the window
// around the mean colour's, each pixel with the Y of its own that shows it best (or the
// nearest register, where registers are given and it shows the pixel better), and the
// pair whose four pixels lie nearest in OKLab wins.
YjkGroup SearchYjkGroup(const std::array<LinearRgb, 4>& wanted, const YjkDitherer::Registers* registers,
                        bool even = false) {
  const ShownFiveBitColours& table = FiveBitColours();
  std::array<Oklab, 4> targets{};
  std::array<std::array<int, 3>, 4> fives{};
  // Per pixel the nearest register and its distance; without registers none is nearer
  // than any Y.
  std::array<int, 4> register_of{};
  std::array<float, 4> register_distance{};
  register_distance.fill(std::numeric_limits<float>::max());
  // With registers, Y's lowest bit says "register": the Ys of the group are even.
  const int y_step = registers != nullptr || even ? 2 : 1;
  int red = 0, green = 0, blue = 0;
  for (size_t pixel = 0; pixel < 4; ++pixel) {
    targets[pixel] = OklabFromLinear(wanted[pixel]);
    if (registers != nullptr) {
      for (int index = 0; index < 16; ++index) {
        const float distance = SquaredDistance(targets[pixel], registers->lab[index]);
        if (distance < register_distance[pixel]) {
          register_distance[pixel] = distance;
          register_of[pixel] = index;
        }
      }
    }
    const SignedRgb components = ComponentsFrom(wanted[pixel]);
    fives[pixel] = {ShownFiveBitsFor(components.red), ShownFiveBitsFor(components.green),
                    ShownFiveBitsFor(components.blue)};
    red += fives[pixel][0];
    green += fives[pixel][1];
    blue += fives[pixel][2];
  }
  // Y = B/2 + R/4 + G/8, J = R - Y, K = G - Y of the mean; 32 Y over the sums of four.
  const int brightness32 = 4 * blue + 2 * red + green;
  auto rounded = [](int value, int divisor) {
    return value >= 0 ? (value + divisor / 2) / divisor : -((-value + divisor / 2) / divisor);
  };
  const int mean_j = std::clamp(rounded(8 * red - brightness32, 32), -32, 31);
  const int mean_k = std::clamp(rounded(8 * green - brightness32, 32), -32, 31);

  float best_error = std::numeric_limits<float>::max();
  int best_j = mean_j, best_k = mean_k;
  std::array<int, 4> best_y{};
  for (int j = std::max(mean_j - JkWindow, -32); j <= std::min(mean_j + JkWindow, 31); ++j) {
    for (int k = std::max(mean_k - JkWindow, -32); k <= std::min(mean_k + JkWindow, 31); ++k) {
      float error = 0;
      std::array<int, 4> ys{};
      for (size_t pixel = 0; pixel < 4 && error < best_error; ++pixel) {
        // The Y nearest in five-bit steps by least squares over R = Y + J, G = Y + K and
        // B = (5Y - 2J - K) / 4, and its neighbours, judged in OKLab.
        const auto& five = fives[pixel];
        const float least = (static_cast<float>((five[0] - j) + (five[1] - k)) +
                             1.25f * (static_cast<float>(five[2]) + static_cast<float>(2 * j + k - 2) / 4.0f)) /
                            3.5625f;
        const int centre = std::clamp(y_step * static_cast<int>(least / static_cast<float>(y_step) + 0.5f), 0,
                                      32 - y_step);
        float pixel_best = register_distance[pixel];
        ys[pixel] = -1;
        for (int y = std::max(centre - y_step, 0); y <= std::min(centre + y_step, 31); y += y_step) {
          const float distance =
              SquaredDistance(targets[pixel], table.lab[FiveBitIndex(YjkToRgb(y, j, k))]);
          if (distance < pixel_best) {
            pixel_best = distance;
            ys[pixel] = y;
          }
        }
        error += pixel_best;
      }
      if (error < best_error) {
        best_error = error;
        best_j = j;
        best_k = k;
        best_y = ys;
      }
    }
  }
  // A pixel a register shows: the register in bits 7-4 and bit 3 set.
  std::array<int, 4> high{};
  for (size_t pixel = 0; pixel < 4; ++pixel) {
    high[pixel] = best_y[pixel] < 0 ? register_of[pixel] << 4 | 0x08 : best_y[pixel] << 3;
  }
  return PackYjkGroup(high, best_j, best_k);
}

}  // namespace

SignedRgb ShownRegister(const RegisterLevels& levels) {
  return ShownLevels(levels.red, levels.green, levels.blue);
}

std::unique_ptr<ShownColours> MakeRegisterColours(const RegisterLevels* registers, int count) {
  auto colours = std::make_unique<NearestShownColour>();
  for (int index = 0; index < count; ++index) {
    colours->Add(static_cast<uint8_t>(index), ShownRegister(registers[index]));
  }
  return colours;
}

std::unique_ptr<ShownColours> MakePowerOnColours(int first, int last) {
  auto colours = std::make_unique<NearestShownColour>();
  for (int index = first; index <= last; ++index) {
    colours->Add(static_cast<uint8_t>(index), ShownRegister(PowerOnLevels[index]));
  }
  return colours;
}

std::unique_ptr<ShownColours> MakeNearestDefaultColours() {
  return std::make_unique<RuleColours>([](const SignedRgb& wanted) {
    return NearestDefaultColour(LevelForComponent(wanted.red), LevelForComponent(wanted.green),
                                LevelForComponent(wanted.blue));
  });
}

std::unique_ptr<ShownColours> MakeScreen6ThresholdColours() {
  return std::make_unique<RuleColours>([](const SignedRgb& wanted) -> uint8_t {
    return Screen6Value(wanted.red, wanted.green);
  });
}

std::unique_ptr<ShownColours> MakeScreen8Colours() { return std::make_unique<Screen8Colours>(); }

std::unique_ptr<ShownColours> MakeStampColours(int digitize_level) {
  return std::make_unique<StampColours>(digitize_level);
}

int ShownFiveBits(int component) { return ShownFiveBitLevels[component & 31]; }

int ShownFiveBitsFor(int component) {
  const int wanted = std::clamp(component, 0, 255);
  int best = 0;
  for (int level = 1; level < 32; ++level) {
    if (std::abs(ShownFiveBitLevels[level] - wanted) < std::abs(ShownFiveBitLevels[best] - wanted)) best = level;
  }
  return best;
}

void YjkGroupMisses(const SignedRgb* wanted, int count, float* misses) {
  const ShownFiveBitColours& table = FiveBitColours();
  std::fill(misses, misses + count, 0.0f);
  for (int first = 0; first + 4 <= count; first += 4) {
    std::array<LinearRgb, 4> targets{};
    for (int pixel = 0; pixel < 4; ++pixel) targets[pixel] = LinearFrom(Clamped(wanted[first + pixel]));
    const std::array<Rgb5, 4> shown = ShownYjkGroup(SearchYjkGroup(targets, nullptr, true));
    for (int pixel = 0; pixel < 4; ++pixel) {
      misses[first + pixel] = SquaredDistance(OklabFromLinear(targets[pixel]), table.lab[FiveBitIndex(shown[pixel])]);
    }
  }
}

void YjkDitherer::Start(DitherMethod method, int width, const SignedRgb* registers) {
  method_ = method;
  errors_.Start(method, Diffuses(method) ? width : 0, 4, DiffusedErrorLimit);
  with_registers_ = registers != nullptr;
  if (!with_registers_) return;
  for (int index = 0; index < 16; ++index) {
    registers_.linear[index] = LinearFrom(registers[index]);
    registers_.lab[index] = OklabFromLinear(registers_.linear[index]);
  }
}

void YjkDitherer::DitherRow(const SignedRgb* wanted, int count, int row, uint8_t* bytes) {
  std::fill(bytes, bytes + count, 0);
  const int groups = count / 4;
  const bool diffused = Diffuses(method_);
  const bool left_to_right = !diffused || row % 2 == 0;
  const int ahead = left_to_right ? 1 : -1;
  const ShownFiveBitColours& table = FiveBitColours();
  for (int step = 0; step < groups; ++step) {
    const int first = 4 * (left_to_right ? step : groups - 1 - step);
    std::array<LinearRgb, 4> targets{};
    for (int pixel = 0; pixel < 4; ++pixel) {
      const int column = first + pixel;
      SignedRgb colour = Clamped(wanted[column]);
      if (IsOrdered(method_)) {
        // Spread over one five-bit step of the chip.
        const SignedRgb moved = OrderedOffset(method_, column, row, 8);
        colour = Clamped({colour.red + moved.red, colour.green + moved.green, colour.blue + moved.blue});
      }
      LinearRgb target = LinearFrom(colour);
      if (diffused) {
        const LinearRgb carried = errors_.Carried(column);
        target = {std::clamp(target.red + carried.red, 0.0f, 1.0f),
                  std::clamp(target.green + carried.green, 0.0f, 1.0f),
                  std::clamp(target.blue + carried.blue, 0.0f, 1.0f)};
      }
      targets[pixel] = target;
    }
    const YjkGroup group = SearchYjkGroup(targets, with_registers_ ? &registers_ : nullptr);
    std::copy(group.begin(), group.end(), bytes + first);
    if (!diffused) continue;
    const std::array<Rgb5, 4> shown = ShownYjkGroup(group);
    for (int pixel = 0; pixel < 4; ++pixel) {
      const LinearRgb& target = targets[pixel];
      const bool from_register = with_registers_ && (group[pixel] & 0x08) != 0;
      const LinearRgb& light =
          from_register ? registers_.linear[group[pixel] >> 4] : table.linear[FiveBitIndex(shown[pixel])];
      errors_.Spread(first + pixel,
                     {target.red - light.red, target.green - light.green, target.blue - light.blue},
                     ahead);
    }
  }
  if (diffused) errors_.NextRow();
}

}  // namespace murv
