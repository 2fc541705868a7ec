#include "formats/colour/perceptual.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

namespace murv::testing {
namespace {

// A light goes to the component whose interval holds it: from halfway to the one below up
// to (not including) halfway to the one above. Every 61st float from 0 to past 1, and the
// boundaries themselves.
TEST(ComponentFromLinear, IsTheComponentWhoseIntervalHoldsTheLight) {
  const auto halfway = [](int component) {
    return (LinearFromComponent(component) + LinearFromComponent(component + 1)) / 2;
  };
  const auto check = [&](float light) {
    const int component = ComponentFromLinear(light);
    ASSERT_GE(component, 0);
    ASSERT_LE(component, 255);
    if (component > 0) ASSERT_LE(halfway(component - 1), light) << light;
    if (component < 255) ASSERT_LT(light, halfway(component)) << light;
  };
  for (uint32_t bits = 0; bits <= std::bit_cast<uint32_t>(1.25f); bits += 61)
    check(std::bit_cast<float>(bits));
  for (int component = 0; component < 255; ++component) {
    check(halfway(component));
    check(std::nextafter(halfway(component), 0.0f));
  }
  EXPECT_EQ(ComponentFromLinear(-0.5f), 0);
  EXPECT_EQ(ComponentFromLinear(2.0f), 255);
}

}  // namespace
}  // namespace murv::testing
