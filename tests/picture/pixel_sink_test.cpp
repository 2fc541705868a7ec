#include "picture/pixel_sink.h"

#include <gtest/gtest.h>

#include <vector>

namespace murv {
namespace {

// Keeps what reaches it by either row entry.
class TwoEntryWriter final : public Writer {
 public:
  explicit TwoEntryWriter(bool takes_true_colour) : takes_true_colour_(takes_true_colour) {}
  void Open(Writing&, const OutputSettings&, const PictureInfo&, const PaletteTable&) override {}
  void Pixel(int column, int row, uint8_t colour) override {
    numbers.push_back({column, row, colour});
  }
  bool TakesTrueColour() const override { return takes_true_colour_; }
  void TrueColourPixels(int column, int row, const uint8_t* rgb, int count) override {
    for (int index = 0; index < count; ++index) {
      colours.push_back({column + index, row, rgb[3 * index], rgb[3 * index + 1],
                         rgb[3 * index + 2]});
    }
  }
  void Finish(const PaletteTable&) override {}

  struct Number {
    int column, row, colour;
    bool operator==(const Number&) const = default;
  };
  struct Colour {
    int column, row, red, green, blue;
    bool operator==(const Colour&) const = default;
  };
  std::vector<Number> numbers;
  std::vector<Colour> colours;

 private:
  bool takes_true_colour_;
};

OutputSettings Region(int first_column, int last_column, int first_row, int last_row,
                      bool inverse = false) {
  OutputSettings settings;
  settings.FirstColumn = static_cast<int16_t>(first_column);
  settings.LastColumn = static_cast<int16_t>(last_column);
  settings.FirstRow = static_cast<int16_t>(first_row);
  settings.LastRow = static_cast<int16_t>(last_row);
  settings.DestinationKind = DestinationKind::Msx;
  settings.Inverse = inverse;
  return settings;
}

// Four pixels of one row: (10,20,30), (40,50,60), (70,80,90), (100,110,120).
const uint8_t Row[] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};

TEST(PixelSink, TrueColourIsClippedAndReBasedAsColourNumbersAre) {
  TwoEntryWriter writer(true);
  PixelSink sink;
  sink.Attach(Region(2, 3, 5, 6), &writer);
  ASSERT_TRUE(sink.TakesTrueColour());
  sink.TrueColourPixels(1, 4, Row, 4);  // above the region
  sink.TrueColourPixels(1, 5, Row, 4);
  sink.TrueColourPixels(4, 6, Row, 4);  // right of the region
  sink.TrueColourPixels(1, 7, Row, 4);  // below it
  EXPECT_EQ(writer.colours, (std::vector<TwoEntryWriter::Colour>{{1, 1, 40, 50, 60},
                                                                  {2, 1, 70, 80, 90}}));
  EXPECT_TRUE(writer.numbers.empty());
}

TEST(PixelSink, InverseComplementsTrueColour) {
  TwoEntryWriter writer(true);
  PixelSink sink;
  sink.Attach(Region(1, 1, 1, 1, true), &writer);
  sink.TrueColourPixels(1, 1, Row, 1);
  EXPECT_EQ(writer.colours, (std::vector<TwoEntryWriter::Colour>{{1, 1, 245, 235, 225}}));
}

TEST(PixelSink, WritersWithoutTrueColourAndTheAnalysisPassNeverSeeIt) {
  TwoEntryWriter numbers_only(false);
  PixelSink sink;
  sink.Attach(Region(1, 4, 1, 1), &numbers_only);
  EXPECT_FALSE(sink.TakesTrueColour());
  sink.TrueColourPixels(1, 1, Row, 4);
  EXPECT_TRUE(numbers_only.colours.empty());

  TwoEntryWriter wants_it(true);
  OutputSettings analysis = Region(1, 4, 1, 1);
  analysis.DestinationKind = DestinationKind::Analysis;
  sink.Attach(analysis, &wants_it);
  EXPECT_FALSE(sink.TakesTrueColour());
  sink.TrueColourPixels(1, 1, Row, 4);
  EXPECT_TRUE(wants_it.colours.empty());
}

}  // namespace
}  // namespace murv
