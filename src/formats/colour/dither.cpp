#include "formats/colour/dither.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace murv {

namespace {

int SquaredDistance(const SignedRgb& first, const SignedRgb& second) {
  const int red = first.red - second.red;
  const int green = first.green - second.green;
  const int blue = first.blue - second.blue;
  return red * red + green * green + blue * blue;
}

// The 8 x 8 Bayer matrix: each threshold 0..63 once, neighbours as far apart as they can be.
constexpr uint8_t Bayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

// Sixteenths, rounded to the nearest whole (halves up).
int Sixteenths(int value) { return (value + 8) >> 4; }

// Brightness for sorting a mixture: 299 red + 587 green + 114 blue.
int Brightness(const SignedRgb& colour) {
  return 299 * colour.red + 587 * colour.green + 114 * colour.blue;
}

// The pattern dithering choice: a mixture of PatternSize values whose shown colours
// average to the wanted one, each chosen for the wanted colour plus what the ones before
// it missed; sorted dark to light, the threshold (0..63) picks one.
constexpr int PatternSize = 16;

uint8_t PatternChoice(const SignedRgb& wanted, int threshold, const ShownColours& colours) {
  std::array<uint8_t, PatternSize> mixture{};
  std::array<int, PatternSize> brightness{};
  SignedRgb missed{};
  for (int index = 0; index < PatternSize; ++index) {
    const uint8_t value = colours.Choose(Clamped(
        {wanted.red + missed.red, wanted.green + missed.green, wanted.blue + missed.blue}));
    const SignedRgb shown = colours.Shown(value);
    missed.red += wanted.red - shown.red;
    missed.green += wanted.green - shown.green;
    missed.blue += wanted.blue - shown.blue;
    mixture[index] = value;
    brightness[index] = Brightness(shown);
  }
  // An insertion sort by brightness; equal ones keep their order.
  for (int index = 1; index < PatternSize; ++index) {
    for (int place = index; place > 0 && brightness[place - 1] > brightness[place]; --place) {
      std::swap(brightness[place - 1], brightness[place]);
      std::swap(mixture[place - 1], mixture[place]);
    }
  }
  return mixture[threshold * PatternSize / 64];
}

}  // namespace

void NearestShownColour::Add(uint8_t value, const SignedRgb& shown) {
  values_.push_back(value);
  colours_.push_back(shown);
  shown_[value] = shown;
}

uint8_t NearestShownColour::Choose(const SignedRgb& wanted) const {
  // The first of equally near colours wins, so the order of Add settles ties.
  size_t best = 0;
  int best_distance = std::numeric_limits<int>::max();
  for (size_t index = 0; index < colours_.size(); ++index) {
    const int distance = SquaredDistance(wanted, colours_[index]);
    if (distance < best_distance) {
      best_distance = distance;
      best = index;
    }
  }
  return values_.empty() ? 0 : values_[best];
}

void ErrorRows::Start(int width, int step) {
  step_ = std::max(step, 1);
  current_.assign(3 * (std::max(width, 0) + 2 * step_), 0);
  next_.assign(current_.size(), 0);
}

void ErrorRows::NextRow() {
  current_.swap(next_);
  std::fill(next_.begin(), next_.end(), 0);
}

SignedRgb ErrorRows::Carried(int position) const {
  const int index = Index(position);
  if (index < 0 || index + 2 >= static_cast<int>(current_.size())) return {};
  return {Sixteenths(current_[index]), Sixteenths(current_[index + 1]),
          Sixteenths(current_[index + 2])};
}

void ErrorRows::Spread(int position, const SignedRgb& error, int ahead) {
  const int size = static_cast<int>(current_.size());
  auto add = [&](std::vector<int>& row, int at, int weight) {
    const int index = Index(at);
    // The margins take what falls off the picture's edges.
    if (index < 0 || index + 2 >= size) return;
    row[index] += weight * error.red;
    row[index + 1] += weight * error.green;
    row[index + 2] += weight * error.blue;
  };
  const int step = ahead * step_;
  add(current_, position + step, 7);
  add(next_, position - step, 3);
  add(next_, position, 5);
  add(next_, position + step, 1);
}

int OrderedThreshold(int column, int row) { return Bayer[row & 7][column & 7]; }

SignedRgb OrderedOffset(int column, int row, int step) {
  // Thresholds 0..63 stand for the middles of 64 equal parts: (2t + 1) / 128 - 1/2,
  // truncated toward zero so that the offset never reaches half a step.
  const int offset = (2 * OrderedThreshold(column, row) + 1 - 64) * step / 128;
  return {offset, offset, offset};
}

SignedRgb Clamped(const SignedRgb& colour) {
  return {std::clamp(colour.red, 0, 255), std::clamp(colour.green, 0, 255),
          std::clamp(colour.blue, 0, 255)};
}

void Ditherer::Start(DitherMethod method, int width) {
  method_ = method;
  errors_.Start(method == DitherMethod::FloydSteinberg ? width : 0, 1);
}

void Ditherer::DitherRow(const SignedRgb* wanted, int count, int row, const ShownColours& colours,
                         uint8_t* values) {
  switch (method_) {
    case DitherMethod::None:
      for (int column = 0; column < count; ++column) values[column] = colours.Choose(wanted[column]);
      return;
    case DitherMethod::Ordered:
      for (int column = 0; column < count; ++column) {
        values[column] = PatternChoice(wanted[column], OrderedThreshold(column, row), colours);
      }
      return;
    case DitherMethod::FloydSteinberg: {
      const bool left_to_right = row % 2 == 0;
      const int ahead = left_to_right ? 1 : -1;
      for (int step = 0; step < count; ++step) {
        const int column = left_to_right ? step : count - 1 - step;
        const SignedRgb carried = errors_.Carried(column);
        const SignedRgb& colour = wanted[column];
        // Held to what a colour can be, so that a corner the palette cannot reach does
        // not pile up error without end.
        const SignedRgb target = Clamped(
            {colour.red + carried.red, colour.green + carried.green, colour.blue + carried.blue});
        const uint8_t value = colours.Choose(target);
        const SignedRgb shown = colours.Shown(value);
        values[column] = value;
        errors_.Spread(column,
                       {target.red - shown.red, target.green - shown.green, target.blue - shown.blue},
                       ahead);
      }
      errors_.NextRow();
      return;
    }
  }
}

}  // namespace murv
