#include "formats/colour/dither.h"

#include <gtest/gtest.h>

#include <vector>

namespace murv::testing {
namespace {

constexpr int Width = 64;
constexpr int Height = 32;

// Dithers a picture of Width x Height colours given by `colour` into values.
std::vector<uint8_t> DitherPicture(DitherMethod method, const ShownColours& colours,
                                   SignedRgb (*colour)(int column, int row)) {
  Ditherer ditherer;
  ditherer.Start(method, Width);
  std::vector<uint8_t> values(Width * Height);
  std::vector<SignedRgb> row_colours(Width);
  for (int row = 0; row < Height; ++row) {
    for (int column = 0; column < Width; ++column) row_colours[column] = colour(column, row);
    ditherer.DitherRow(row_colours.data(), Width, row, colours, values.data() + row * Width);
  }
  return values;
}

constexpr SignedRgb First{36, 73, 146};
constexpr SignedRgb Second{219, 182, 109};

NearestShownColour FourColours() {
  NearestShownColour colours;
  colours.Add(3, {0, 0, 0});
  colours.Add(5, First);
  colours.Add(7, Second);
  colours.Add(9, {255, 255, 255});
  return colours;
}

const DitherMethod Methods[] = {DitherMethod::FloydSteinberg, DitherMethod::Ordered,
                                DitherMethod::Atkinson, DitherMethod::SierraLite,
                                DitherMethod::Bayer4};
// The methods that keep all of the error: their mixtures come out in proportion.
const DitherMethod ProportionalMethods[] = {DitherMethod::FloydSteinberg, DitherMethod::Ordered,
                                            DitherMethod::SierraLite, DitherMethod::Bayer4};

TEST(Dithering, AColourThePaletteHoldsComesOutWithoutNoise) {
  const NearestShownColour colours = FourColours();
  for (DitherMethod method : Methods) {
    SCOPED_TRACE(static_cast<int>(method));
    const std::vector<uint8_t> values =
        DitherPicture(method, colours, [](int, int) { return First; });
    for (size_t index = 0; index < values.size(); ++index) ASSERT_EQ(values[index], 5) << index;
  }
}

TEST(Dithering, AGradientBetweenTwoColoursMixesThemInProportion) {
  const NearestShownColour colours = FourColours();
  // From First at the left edge to Second at the right, evenly in linear light.
  auto gradient = [](int column, int) {
    auto mix = [column](int from, int to) {
      const float share = static_cast<float>(column) / (Width - 1);
      return LinearFromComponent(from) + (LinearFromComponent(to) - LinearFromComponent(from)) * share;
    };
    return ComponentsFrom({mix(First.red, Second.red), mix(First.green, Second.green),
                           mix(First.blue, Second.blue)});
  };
  for (DitherMethod method : ProportionalMethods) {
    SCOPED_TRACE(static_cast<int>(method));
    const std::vector<uint8_t> values = DitherPicture(method, colours, gradient);
    int seconds = 0;
    // Each band of eight columns holds the second colour as often as the band leans to it.
    for (int band = 0; band < Width / 8; ++band) {
      int in_band = 0;
      for (int row = 0; row < Height; ++row) {
        for (int column = band * 8; column < band * 8 + 8; ++column) {
          const uint8_t value = values[row * Width + column];
          ASSERT_TRUE(value == 5 || value == 7) << "only the two colours, not " << int(value);
          if (value == 7) ++in_band;
        }
      }
      seconds += in_band;
      const double share = in_band / (8.0 * Height);
      const double leaning = (band * 8 + 3.5) / (Width - 1);
      EXPECT_NEAR(share, leaning, 0.07) << "band " << band;
    }
    EXPECT_NEAR(seconds / double(Width * Height), 0.5, 0.02);
  }
}

TEST(Dithering, ErrorsAreMeasuredOnTheColoursShown) {
  // A value whose shown colour lies off the wanted one: the mixture makes up for it.
  class Offset final : public ShownColours {
   public:
    // The nearest in linear light: the light halfway between is that of about 150.
    uint8_t Choose(const SignedRgb& wanted) const override { return wanted.red < 150 ? 0 : 1; }
    SignedRgb Shown(uint8_t value) const override {
      return value == 0 ? SignedRgb{60, 60, 60} : SignedRgb{200, 200, 200};
    }
  };
  const Offset colours;
  const std::vector<uint8_t> values = DitherPicture(
      DitherMethod::FloydSteinberg, colours, [](int, int) { return SignedRgb{95, 95, 95}; });
  int light = 0;
  for (uint8_t value : values) light += value;
  // The light of 95 lies this far from that of 60 towards that of 200.
  const double share = (LinearFromComponent(95) - LinearFromComponent(60)) /
                       (LinearFromComponent(200) - LinearFromComponent(60));
  EXPECT_NEAR(light / double(values.size()), share, 0.01);
}

TEST(Dithering, WithoutAMethodEachPixelTakesTheNearest) {
  const NearestShownColour colours = FourColours();
  const std::vector<uint8_t> values = DitherPicture(
      DitherMethod::None, colours,
      [](int column, int) { return column % 2 == 0 ? SignedRgb{40, 70, 140} : SignedRgb{20, 20, 20}; });
  for (int column = 0; column < Width; ++column) EXPECT_EQ(values[column], column % 2 == 0 ? 5 : 3);
}

}  // namespace
}  // namespace murv::testing
