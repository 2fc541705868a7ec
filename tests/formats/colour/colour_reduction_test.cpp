#include "formats/colour/colour_reduction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

namespace murv {
namespace {

// A smooth picture with far more than 256 colours.
std::vector<uint8_t> Gradient(int width, int height) {
  std::vector<uint8_t> pixels;
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      pixels.push_back(static_cast<uint8_t>(column * 255 / (width - 1)));
      pixels.push_back(static_cast<uint8_t>(row * 255 / (height - 1)));
      pixels.push_back(static_cast<uint8_t>((column + row) * 127 / (width + height)));
    }
  }
  return pixels;
}

double MeanError(const std::vector<uint8_t>& rgb, const ReducedPicture& reduced) {
  double total = 0;
  for (size_t pixel = 0; pixel < reduced.colours.size(); ++pixel) {
    const ColourValue& colour = reduced.palette.at(reduced.colours[pixel]);
    total += std::abs(colour.Red - rgb[3 * pixel]) + std::abs(colour.Green - rgb[3 * pixel + 1]) +
             std::abs(colour.Blue - rgb[3 * pixel + 2]);
  }
  return total / (3.0 * static_cast<double>(reduced.colours.size()));
}

TEST(ColourReduction, FewColoursAreKeptExactlyInTheOrderTheyOccur) {
  // Four pixels, three colours; RGBA with alpha 255 is the same picture.
  const std::vector<uint8_t> rgb = {9, 8, 7, 1, 2, 3, 9, 8, 7, 200, 100, 50};
  const std::vector<uint8_t> rgba = {9, 8, 7, 255, 1, 2, 3, 255, 9, 8, 7, 255, 200, 100, 50, 255};
  for (const auto& [pixels, layout] : {std::tuple{rgb, PixelLayout::Rgb},
                                       std::tuple{rgba, PixelLayout::Rgba}}) {
    ReducedPicture reduced;
    ASSERT_EQ(ReduceColours({pixels.data(), 2, 2, layout}, {}, reduced), ReductionResult::Done);
    EXPECT_EQ(reduced.palette,
              (std::vector<ColourValue>{{9, 8, 7}, {1, 2, 3}, {200, 100, 50}}));
    EXPECT_EQ(reduced.colours, (std::vector<uint8_t>{0, 1, 0, 2}));
  }
}

TEST(ColourReduction, AlphaIsComposedOverBlack) {
  const std::vector<uint8_t> rgba = {255, 255, 255, 0, 200, 100, 50, 128};
  ReducedPicture reduced;
  ASSERT_EQ(ReduceColours({rgba.data(), 2, 1, PixelLayout::Rgba}, {}, reduced),
            ReductionResult::Done);
  EXPECT_EQ(reduced.palette, (std::vector<ColourValue>{{0, 0, 0}, {100, 50, 25}}));
}

TEST(ColourReduction, ManyColoursGoThroughTheQuantiserWithinItsError) {
  const int width = 160, height = 120;
  const std::vector<uint8_t> rgb = Gradient(width, height);
  // A picture shown at once takes a quicker palette and a coarser table of nearest colours,
  // within the same bounds.
  for (const auto& [maximum, effort] : {std::tuple{256, ColourEffort::Kept}, std::tuple{16, ColourEffort::Kept},
                                        std::tuple{2, ColourEffort::Kept}, std::tuple{256, ColourEffort::Shown},
                                        std::tuple{16, ColourEffort::Shown}}) {
    SCOPED_TRACE(maximum);
    SCOPED_TRACE(static_cast<int>(effort));
    for (const Dithering dithering : {Dithering::Off, Dithering::On}) {
      ReducedPicture reduced;
      ReductionOptions options;
      options.maximum_colours = maximum;
      options.dithering = dithering;
      options.effort = effort;
      ASSERT_EQ(ReduceColours({rgb.data(), width, height, PixelLayout::Rgb}, options, reduced),
                ReductionResult::Done);
      EXPECT_LE(reduced.palette.size(), static_cast<size_t>(maximum));
      EXPECT_GE(reduced.palette.size(), static_cast<size_t>(maximum) / 2);
      ASSERT_EQ(reduced.colours.size(), static_cast<size_t>(width * height));
      for (uint8_t colour : reduced.colours) ASSERT_LT(colour, reduced.palette.size());
      // A wrong channel order or a shifted row costs far more than this.
      EXPECT_LT(MeanError(rgb, reduced), maximum == 256 ? 6.0 : maximum == 16 ? 20.0 : 60.0);
    }
  }
}

TEST(ColourReduction, ThreadsGiveTheColoursOfOneThread) {
  // Large enough for dithering in stripes and for the histogram counted side by side, noisy
  // enough that every stripe meets colours of its own. RGBA takes the other loop.
  const int width = 640, height = 480;
  std::vector<uint8_t> rgb = Gradient(width, height);
  uint32_t noise = 12345;
  for (uint8_t& component : rgb) {
    noise = noise * 1103515245u + 12345u;
    component =
        static_cast<uint8_t>(std::clamp(component + static_cast<int>(noise >> 28) - 8, 0, 255));
  }
  std::vector<uint8_t> rgba;
  for (size_t pixel = 0; pixel < rgb.size() / 3; ++pixel) {
    rgba.insert(rgba.end(), {rgb[3 * pixel], rgb[3 * pixel + 1], rgb[3 * pixel + 2], 255});
  }
  for (const auto& [pixels, layout] : {std::tuple{rgb, PixelLayout::Rgb},
                                       std::tuple{rgba, PixelLayout::Rgba}}) {
    ReducedPicture alone, together;
    ReductionWorkspace one, four;
    four.AllowThreads(4);
    ReductionOptions options;
    options.workspace = &one;
    ASSERT_EQ(ReduceColours({pixels.data(), width, height, layout}, options, alone),
              ReductionResult::Done);
    options.workspace = &four;
    // Twice: the second picture finds the helpers' buffers as the first left them.
    for (int picture = 0; picture < 2; ++picture) {
      ASSERT_EQ(ReduceColours({pixels.data(), width, height, layout}, options, together),
                ReductionResult::Done);
      EXPECT_EQ(together.palette, alone.palette);
      EXPECT_TRUE(together.colours == alone.colours);
    }
    EXPECT_LT(MeanError(rgb, alone), 6.0);
  }
}

// The rows of a picture kept here, as a decoder gives them again pass after pass.
class KeptRows final : public PixelRows {
 public:
  KeptRows(const std::vector<uint8_t>& rgba, int width) : rgba_(rgba), width_(width) {}
  const uint8_t* Row(int row) override { return rgba_.data() + 4 * static_cast<size_t>(row) * width_; }

 private:
  const std::vector<uint8_t>& rgba_;
  int width_;
};

TEST(ColourReduction, RowsGiveTheColoursOfThePictureKeptWhole) {
  // A small picture (each colour its own entry) and one large enough for stripes, each
  // with every way of mapping.
  for (const auto& [width, height] : {std::pair{100, 90}, std::pair{640, 481}}) {
    std::vector<uint8_t> rgb = Gradient(width, height);
    uint32_t noise = 777;
    std::vector<uint8_t> rgba;
    for (size_t index = 0; index < rgb.size(); ++index) {
      noise = noise * 1103515245u + 12345u;
      rgba.push_back(static_cast<uint8_t>(std::clamp(rgb[index] + static_cast<int>(noise >> 28) - 8, 0, 255)));
      if (index % 3 == 2) rgba.push_back(255);
    }
    KeptRows rows(rgba, width);
    for (const auto& [dithering, method] :
         {std::pair{Dithering::On, DitherMethod::FloydSteinberg}, std::pair{Dithering::On, DitherMethod::Atkinson},
          std::pair{Dithering::Off, DitherMethod::FloydSteinberg}}) {
      ReductionWorkspace workspace;
      ReductionOptions options;
      options.dithering = dithering;
      options.method = method;
      options.workspace = &workspace;
      ReducedPicture whole;
      ASSERT_EQ(ReduceColours({rgba.data(), width, height, PixelLayout::Rgba}, options, whole), ReductionResult::Done);
      std::vector<ColourValue> palette;
      ASSERT_EQ(PaletteFromRows(rows, width, height, options, palette), ReductionResult::Done);
      EXPECT_EQ(palette, whole.palette);
      RowMapper mapper(palette, width, height, options);
      std::vector<uint8_t> colours(static_cast<size_t>(width) * height);
      for (int row = 0; row < height; ++row) mapper.Map(rows.Row(row), colours.data() + static_cast<size_t>(row) * width);
      EXPECT_TRUE(colours == whole.colours) << width << " x " << height << ", method " << static_cast<int>(method);
    }
  }
}

TEST(ColourReduction, ThePaletteLiesOnTheGridOfItsPrecision) {
  const int width = 64, height = 64;
  const std::vector<uint8_t> rgb = Gradient(width, height);
  ReductionOptions options;
  options.maximum_colours = 16;
  options.precision_bits = 3;
  ReducedPicture reduced;
  ASSERT_EQ(ReduceColours({rgb.data(), width, height, PixelLayout::Rgb}, options, reduced),
            ReductionResult::Done);
  ASSERT_LE(reduced.palette.size(), 16u);
  std::set<int> grid;
  for (int level = 0; level < 8; ++level) grid.insert((level * 255 + 3) / 7);
  std::set<std::tuple<int, int, int>> seen;
  for (const ColourValue& colour : reduced.palette) {
    EXPECT_TRUE(grid.count(colour.Red) && grid.count(colour.Green) && grid.count(colour.Blue));
    EXPECT_TRUE(seen.insert({colour.Red, colour.Green, colour.Blue}).second) << "twice in palette";
  }
  EXPECT_LT(MeanError(rgb, reduced), 20.0);
  EXPECT_EQ(ComponentAtPrecision(18, 3), 0);
  EXPECT_EQ(ComponentAtPrecision(19, 3), 36);
  EXPECT_EQ(ComponentAtPrecision(250, 1), 255);
}

TEST(ColourReduction, ThePaletteAloneIsTheOneTheReductionChooses) {
  // Few colours: exactly those, in order; many: on the grid, each once.
  const std::vector<uint8_t> few = {9, 8, 7, 1, 2, 3, 9, 8, 7, 200, 100, 50};
  std::vector<ColourValue> palette;
  ASSERT_EQ(ChoosePalette({few.data(), 2, 2, PixelLayout::Rgb}, {}, palette), ReductionResult::Done);
  EXPECT_EQ(palette, (std::vector<ColourValue>{{9, 8, 7}, {1, 2, 3}, {200, 100, 50}}));

  const std::vector<uint8_t> many = Gradient(64, 64);
  ReductionOptions options;
  options.maximum_colours = 16;
  options.precision_bits = 3;
  ASSERT_EQ(ChoosePalette({many.data(), 64, 64, PixelLayout::Rgb}, options, palette),
            ReductionResult::Done);
  ASSERT_GE(palette.size(), 8u);
  ASSERT_LE(palette.size(), 16u);
  std::set<std::tuple<int, int, int>> seen;
  for (const ColourValue& colour : palette) {
    EXPECT_EQ(ComponentAtPrecision(colour.Red, 3), colour.Red);
    EXPECT_EQ(ComponentAtPrecision(colour.Green, 3), colour.Green);
    EXPECT_EQ(ComponentAtPrecision(colour.Blue, 3), colour.Blue);
    EXPECT_TRUE(seen.insert({colour.Red, colour.Green, colour.Blue}).second) << "twice in palette";
  }
}

TEST(ColourReduction, MappingToAGivenPaletteKeepsItsColoursAndFirstEntries) {
  const std::vector<ColourValue> palette = {{0, 0, 0}, {255, 0, 0}, {0, 0, 0}, {0, 0, 255}};
  // Black, red, blue as they stand, and a dark red nearest red.
  const std::vector<uint8_t> rgb = {0, 0, 0, 255, 0, 0, 0, 0, 255, 200, 10, 10};
  for (const Dithering dithering : {Dithering::Off, Dithering::On}) {
    std::vector<uint8_t> colours;
    ASSERT_EQ(MapToPalette({rgb.data(), 4, 1, PixelLayout::Rgb}, palette, dithering, colours),
              ReductionResult::Done);
    EXPECT_EQ(colours, (std::vector<uint8_t>{0, 1, 3, 1}));
  }
  // A gradient mapped without dithering gives every pixel its nearest entry.
  const std::vector<uint8_t> gradient = Gradient(64, 8);
  std::vector<uint8_t> colours;
  ASSERT_EQ(MapToPalette({gradient.data(), 64, 8, PixelLayout::Rgb}, palette, Dithering::Off,
                         colours),
            ReductionResult::Done);
  ASSERT_EQ(colours.size(), gradient.size() / 3);
  for (uint8_t colour : colours) EXPECT_NE(colour, 2);
}

}  // namespace
}  // namespace murv
