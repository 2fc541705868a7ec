#include "formats/colour/perceptual.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace murv {

namespace {

float DecodedComponent(int component) {
  const float value = static_cast<float>(component) / 255.0f;
  return value <= 0.04045f ? value / 12.92f : std::pow((value + 0.055f) / 1.055f, 2.4f);
}

struct LinearTable {
  std::array<float, 256> linear{};
  // The linear light halfway between neighbouring components: a component is the one
  // whose interval holds the light.
  std::array<float, 255> boundaries{};
  // For light from step / Steps on: the first boundary above it, where the search for a
  // light in that step starts.
  static constexpr int Steps = 4096;
  std::array<uint8_t, Steps> first_above{};
  LinearTable() {
    for (int component = 0; component < 256; ++component)
      linear[component] = DecodedComponent(component);
    for (int component = 0; component < 255; ++component) {
      boundaries[component] = (linear[component] + linear[component + 1]) / 2;
    }
    for (int step = 0; step < Steps; ++step) {
      const float light = static_cast<float>(step) / static_cast<float>(Steps);
      first_above[step] = static_cast<uint8_t>(
          std::upper_bound(boundaries.begin(), boundaries.end(), light) - boundaries.begin());
    }
  }
};

const LinearTable& Table() {
  static const LinearTable table;
  return table;
}

}  // namespace

float LinearFromComponent(int component) {
  return Table().linear[std::clamp(component, 0, 255)];
}

int ComponentFromLinear(float linear) {
  const LinearTable& table = Table();
  const auto& boundaries = table.boundaries;
  if (!(linear >= 0.0f && linear < 1.0f)) {
    return static_cast<int>(std::upper_bound(boundaries.begin(), boundaries.end(), linear) -
                            boundaries.begin());
  }
  // The boundaries below the light's step lie below the light too (the step is exact: a
  // power of two); the few in the step are passed one by one.
  int component = table.first_above[static_cast<size_t>(linear * static_cast<float>(LinearTable::Steps))];
  while (component < 255 && boundaries[static_cast<size_t>(component)] <= linear) ++component;
  return component;
}

Oklab OklabFromLinear(const LinearRgb& colour) {
  const float long_cone = std::cbrt(0.4122214708f * colour.red + 0.5363325363f * colour.green +
                                    0.0514459929f * colour.blue);
  const float medium_cone = std::cbrt(0.2119034982f * colour.red + 0.6806995451f * colour.green +
                                      0.1073969566f * colour.blue);
  const float short_cone = std::cbrt(0.0883024619f * colour.red + 0.2817188376f * colour.green +
                                     0.6299787005f * colour.blue);
  return {0.2104542553f * long_cone + 0.7936177850f * medium_cone - 0.0040720468f * short_cone,
          1.9779984951f * long_cone - 2.4285922050f * medium_cone + 0.4505937099f * short_cone,
          0.0259040371f * long_cone + 0.7827717662f * medium_cone - 0.8086757660f * short_cone};
}

Oklab OklabFromComponents(int red, int green, int blue) {
  return OklabFromLinear(
      {LinearFromComponent(red), LinearFromComponent(green), LinearFromComponent(blue)});
}

}  // namespace murv
