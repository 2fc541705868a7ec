#include "formats/colour/dither.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace murv {

namespace {

// The 8 x 8 Bayer matrix: each threshold 0..63 once, neighbours as far apart as they can be.
constexpr uint8_t Bayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};
constexpr uint8_t Bayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Brightness for sorting a mixture.
float Brightness(const SignedRgb& colour) {
  return 0.2126f * LinearFromComponent(colour.red) + 0.7152f * LinearFromComponent(colour.green) +
         0.0722f * LinearFromComponent(colour.blue);
}

// The pattern dithering choice: a mixture of `size` values (16 for the 4 x 4 matrix, 64
// for the 8 x 8 one, one for each of its thresholds) whose shown colours average (in
// linear light) to the wanted one, each chosen for the wanted colour plus what the ones
// before it missed; sorted dark to light, the threshold (0..63) picks one.
constexpr int LargestPattern = 64;

uint8_t PatternChoice(const SignedRgb& wanted, int threshold, int size, const ShownColours& colours) {
  std::array<uint8_t, LargestPattern> mixture{};
  std::array<float, LargestPattern> brightness{};
  const LinearRgb target = LinearFrom(Clamped(wanted));
  LinearRgb missed{};
  for (int index = 0; index < size; ++index) {
    const uint8_t value = colours.Choose(ComponentsFrom(
        {target.red + missed.red, target.green + missed.green, target.blue + missed.blue}));
    const SignedRgb shown = colours.Shown(value);
    const LinearRgb light = LinearFrom(shown);
    missed.red += target.red - light.red;
    missed.green += target.green - light.green;
    missed.blue += target.blue - light.blue;
    mixture[index] = value;
    brightness[index] = Brightness(shown);
  }
  // An insertion sort by brightness; equal ones keep their order.
  for (int index = 1; index < size; ++index) {
    for (int place = index; place > 0 && brightness[place - 1] > brightness[place]; --place) {
      std::swap(brightness[place - 1], brightness[place]);
      std::swap(mixture[place - 1], mixture[place]);
    }
  }
  return mixture[threshold * size / 64];
}

struct KernelPart {
  int ahead;  // in steps, along the row's direction
  int down;   // rows
  float weight;
};
constexpr KernelPart FloydSteinbergKernel[] = {
    {1, 0, 7 / 16.0f}, {-1, 1, 3 / 16.0f}, {0, 1, 5 / 16.0f}, {1, 1, 1 / 16.0f}};
constexpr KernelPart AtkinsonKernel[] = {{1, 0, 1 / 8.0f},  {2, 0, 1 / 8.0f}, {-1, 1, 1 / 8.0f},
                                         {0, 1, 1 / 8.0f},  {1, 1, 1 / 8.0f}, {0, 2, 1 / 8.0f}};
constexpr KernelPart SierraLiteKernel[] = {{1, 0, 2 / 4.0f}, {-1, 1, 1 / 4.0f}, {0, 1, 1 / 4.0f}};

constexpr struct {
  const char* name;
  DitherMethod method;
} MethodNames[] = {
    {"none", DitherMethod::None},           {"fs", DitherMethod::FloydSteinberg},
    {"atkinson", DitherMethod::Atkinson},   {"sierra-lite", DitherMethod::SierraLite},
    {"bayer4", DitherMethod::Bayer4},       {"bayer8", DitherMethod::Ordered},
    {"ordered", DitherMethod::Ordered},
};

uint32_t ColourKey(const SignedRgb& colour) {
  return (static_cast<uint32_t>(colour.red) << 16 | static_cast<uint32_t>(colour.green) << 8 |
          static_cast<uint32_t>(colour.blue)) + 1;
}

}  // namespace

bool DitherMethodNamed(const std::string& name, DitherMethod& method) {
  for (const auto& entry : MethodNames) {
    if (name == entry.name) {
      method = entry.method;
      return true;
    }
  }
  return false;
}

std::string DitherMethodNames() {
  std::string names;
  for (const auto& entry : MethodNames) {
    if (!names.empty()) names += ", ";
    names += entry.name;
  }
  return names;
}

void NearestShownColour::Add(uint8_t value, const SignedRgb& shown) {
  values_.push_back(value);
  colours_.push_back(OklabFromComponents(shown.red, shown.green, shown.blue));
  shown_[value] = shown;
  remembered_.clear();
}

uint8_t NearestShownColour::Choose(const SignedRgb& wanted) const {
  if (values_.empty()) return 0;
  constexpr size_t RememberedColours = 4096;  // a power of two
  if (remembered_.empty()) remembered_.resize(RememberedColours);
  const SignedRgb colour = Clamped(wanted);
  const uint32_t key = ColourKey(colour);
  Remembered& slot = remembered_[(key * 0x9E3779B1u) >> 20];
  if (slot.key == key) return slot.value;
  const Oklab lab = OklabFromComponents(colour.red, colour.green, colour.blue);
  // The first of equally near colours wins, so the order of Add settles ties.
  size_t best = 0;
  float best_distance = std::numeric_limits<float>::max();
  for (size_t index = 0; index < colours_.size(); ++index) {
    const float distance = SquaredDistance(lab, colours_[index]);
    if (distance < best_distance) {
      best_distance = distance;
      best = index;
    }
  }
  slot = {key, values_[best]};
  return values_[best];
}

void ErrorRows::Start(DitherMethod method, int width, int step, float limit) {
  method_ = method;
  limit_ = limit;
  step_ = std::max(step, 1);
  for (std::vector<float>& row : rows_) row.assign(3 * (std::max(width, 0) + 4 * step_), 0.0f);
}

void ErrorRows::NextRow() {
  std::rotate(rows_.begin(), rows_.begin() + 1, rows_.end());
  std::fill(rows_[2].begin(), rows_[2].end(), 0.0f);
}

LinearRgb ErrorRows::Carried(int position) const {
  const int index = Index(position);
  const std::vector<float>& row = rows_[0];
  if (index < 0 || index + 2 >= static_cast<int>(row.size())) return {};
  return {row[index], row[index + 1], row[index + 2]};
}

void ErrorRows::Spread(int position, const LinearRgb& error, int ahead) {
  const LinearRgb limited =
      limit_ > 0 ? LinearRgb{std::clamp(error.red, -limit_, limit_), std::clamp(error.green, -limit_, limit_),
                             std::clamp(error.blue, -limit_, limit_)}
                 : error;
  auto spread = [&](const auto& kernel) {
    for (const KernelPart& part : kernel) {
      std::vector<float>& row = rows_[part.down];
      const int index = Index(position + part.ahead * ahead * step_);
      // The margins take what falls off the picture's edges.
      if (index < 0 || index + 2 >= static_cast<int>(row.size())) continue;
      row[index] += part.weight * limited.red;
      row[index + 1] += part.weight * limited.green;
      row[index + 2] += part.weight * limited.blue;
    }
  };
  switch (method_) {
    case DitherMethod::Atkinson: spread(AtkinsonKernel); return;
    case DitherMethod::SierraLite: spread(SierraLiteKernel); return;
    default: spread(FloydSteinbergKernel); return;
  }
}

bool Diffuses(DitherMethod method) {
  return method == DitherMethod::FloydSteinberg || method == DitherMethod::Atkinson ||
         method == DitherMethod::SierraLite;
}

bool IsOrdered(DitherMethod method) {
  return method == DitherMethod::Ordered || method == DitherMethod::Bayer4;
}

int OrderedThreshold(DitherMethod method, int column, int row) {
  if (method == DitherMethod::Bayer4) return 4 * Bayer4[row & 3][column & 3] + 2;
  return Bayer8[row & 7][column & 7];
}

SignedRgb OrderedOffset(DitherMethod method, int column, int row, int step) {
  // Thresholds 0..63 stand for the middles of 64 equal parts: (2t + 1) / 128 - 1/2,
  // truncated toward zero so that the offset never reaches half a step.
  const int offset = (2 * OrderedThreshold(method, column, row) + 1 - 64) * step / 128;
  return {offset, offset, offset};
}

SignedRgb Clamped(const SignedRgb& colour) {
  return {std::clamp(colour.red, 0, 255), std::clamp(colour.green, 0, 255),
          std::clamp(colour.blue, 0, 255)};
}

LinearRgb LinearFrom(const SignedRgb& colour) {
  return {LinearFromComponent(colour.red), LinearFromComponent(colour.green),
          LinearFromComponent(colour.blue)};
}

SignedRgb ComponentsFrom(const LinearRgb& colour) {
  return {ComponentFromLinear(colour.red), ComponentFromLinear(colour.green),
          ComponentFromLinear(colour.blue)};
}

void Ditherer::Start(DitherMethod method, int width) {
  method_ = method;
  errors_.Start(method, Diffuses(method) ? width : 0, 1, DiffusedErrorLimit);
}

void Ditherer::DitherRow(const SignedRgb* wanted, int count, int row, const ShownColours& colours,
                         uint8_t* values) {
  if (Diffuses(method_)) {
    DiffuseRow(wanted, count, row, colours, values);
  } else if (IsOrdered(method_)) {
    const int size = method_ == DitherMethod::Bayer4 ? 16 : LargestPattern;
    for (int column = 0; column < count; ++column) {
      values[column] =
          PatternChoice(wanted[column], OrderedThreshold(method_, column, row), size, colours);
    }
  } else {
    for (int column = 0; column < count; ++column) values[column] = colours.Choose(wanted[column]);
  }
}

void Ditherer::DiffuseRow(const SignedRgb* wanted, int count, int row, const ShownColours& colours,
                          uint8_t* values) {
  const bool left_to_right = row % 2 == 0;
  const int ahead = left_to_right ? 1 : -1;
  for (int step = 0; step < count; ++step) {
    const int column = left_to_right ? step : count - 1 - step;
    const LinearRgb carried = errors_.Carried(column);
    const LinearRgb colour = LinearFrom(Clamped(wanted[column]));
    // Held to what a colour can be, so that a corner the palette cannot reach does not
    // pile up error without end.
    const LinearRgb target{std::clamp(colour.red + carried.red, 0.0f, 1.0f),
                           std::clamp(colour.green + carried.green, 0.0f, 1.0f),
                           std::clamp(colour.blue + carried.blue, 0.0f, 1.0f)};
    const uint8_t value = colours.Choose(ComponentsFrom(target));
    const LinearRgb shown = LinearFrom(colours.Shown(value));
    values[column] = value;
    errors_.Spread(column,
                   {target.red - shown.red, target.green - shown.green, target.blue - shown.blue},
                   ahead);
  }
  errors_.NextRow();
}

}  // namespace murv
