// Colour as the eye takes it: components 0..255 are sRGB-encoded; light adds up in linear
// light, and distances are judged in OKLab (Björn Ottosson's perceptual space, 2020),
// where equal distances look about equally different.
#pragma once

#include <cstdint>

namespace murv {

struct Oklab {
  float lightness = 0;
  float a = 0;
  float b = 0;
};

struct LinearRgb {
  float red = 0;
  float green = 0;
  float blue = 0;
};

// An sRGB component 0..255 in linear light 0..1.
float LinearFromComponent(int component);
// Linear light back to the nearest sRGB component, held to 0..255.
int ComponentFromLinear(float linear);

Oklab OklabFromLinear(const LinearRgb& colour);
Oklab OklabFromComponents(int red, int green, int blue);

inline float SquaredDistance(const Oklab& first, const Oklab& second) {
  const float lightness = first.lightness - second.lightness;
  const float a = first.a - second.a;
  const float b = first.b - second.b;
  return lightness * lightness + a * a + b * b;
}

}  // namespace murv
