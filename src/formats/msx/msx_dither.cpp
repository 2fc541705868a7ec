#include "formats/msx/msx_dither.h"

#include <algorithm>

#include "formats/msx/msx_colour_map.h"

namespace murv {

namespace {

SignedRgb ShownLevels(int red, int green, int blue) {
  return {ComponentForLevel(red), ComponentForLevel(green), ComponentForLevel(blue)};
}

// Screen 8 blue: two bits, which the chip widens to levels 0, 2, 4 and 7 of three bits.
constexpr int Screen8BlueLevels[4] = {0, 2, 4, 7};

class Screen8Colours final : public ShownColours {
 public:
  uint8_t Choose(const SignedRgb& wanted) const override {
    // The levels lie evenly for red and green, so the nearest is the rounded level.
    const int red = LevelForComponent(std::clamp(wanted.red, 0, 255));
    const int green = LevelForComponent(std::clamp(wanted.green, 0, 255));
    int blue = 0;
    int best = 1 << 30;
    for (int level = 0; level < 4; ++level) {
      const int distance = std::abs(ComponentForLevel(Screen8BlueLevels[level]) - wanted.blue);
      if (distance < best) {
        best = distance;
        blue = level;
      }
    }
    return static_cast<uint8_t>(green * 32 + red * 4 + blue);
  }
  SignedRgb Shown(uint8_t value) const override {
    return ShownLevels((value >> 2) & 7, value >> 5, Screen8BlueLevels[value & 3]);
  }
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

// What the chip shows for the four pixels of a group, on the eight-bit scale.
std::array<SignedRgb, 4> ShownGroup(const YjkGroup& bytes) {
  const std::array<Rgb5, 4> pixels = ShownYjkGroup(bytes);
  std::array<SignedRgb, 4> shown{};
  for (size_t pixel = 0; pixel < 4; ++pixel) {
    const Rgb5& five = pixels[pixel];
    shown[pixel] = {ShownFiveBits(five.red), ShownFiveBits(five.green), ShownFiveBits(five.blue)};
  }
  return shown;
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

int ShownFiveBits(int component) { return (component * 255 + 15) / 31; }

int FiveBitsFor(int component) { return (std::clamp(component, 0, 255) * 31 + 127) / 255; }

void YjkDitherer::Start(DitherMethod method, int width) {
  method_ = method;
  errors_.Start(method == DitherMethod::FloydSteinberg ? width : 0, 4);
}

void YjkDitherer::DitherRow(const SignedRgb* wanted, int count, int row, uint8_t* bytes) {
  std::fill(bytes, bytes + count, 0);
  const int groups = count / 4;
  const bool diffused = method_ == DitherMethod::FloydSteinberg;
  const bool left_to_right = !diffused || row % 2 == 0;
  const int ahead = left_to_right ? 1 : -1;
  // One five-bit step of the chip, over which the ordered matrix spreads a pixel.
  constexpr int FiveBitStep = 8;
  for (int step = 0; step < groups; ++step) {
    const int first = 4 * (left_to_right ? step : groups - 1 - step);
    std::array<SignedRgb, 4> targets{};
    std::array<Rgb5, 4> pixels{};
    for (int pixel = 0; pixel < 4; ++pixel) {
      const int column = first + pixel;
      SignedRgb target = wanted[column];
      if (method_ == DitherMethod::None) {
        // As the undithered writer does: the top five bits.
        pixels[pixel] = {std::clamp(target.red, 0, 255) >> 3, std::clamp(target.green, 0, 255) >> 3,
                         std::clamp(target.blue, 0, 255) >> 3};
        continue;
      }
      const SignedRgb moved = diffused ? errors_.Carried(column) : OrderedOffset(column, row, FiveBitStep);
      target = Clamped({target.red + moved.red, target.green + moved.green, target.blue + moved.blue});
      targets[pixel] = target;
      pixels[pixel] = {FiveBitsFor(target.red), FiveBitsFor(target.green), FiveBitsFor(target.blue)};
    }
    const YjkGroup group = EncodeYjkGroup(pixels);
    std::copy(group.begin(), group.end(), bytes + first);
    if (!diffused) continue;
    const std::array<SignedRgb, 4> shown = ShownGroup(group);
    for (int pixel = 0; pixel < 4; ++pixel) {
      const SignedRgb& target = targets[pixel];
      errors_.Spread(first + pixel,
                     {target.red - shown[pixel].red, target.green - shown[pixel].green,
                      target.blue - shown[pixel].blue},
                     ahead);
    }
  }
  if (diffused) errors_.NextRow();
}

}  // namespace murv
