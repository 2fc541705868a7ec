#include "formats/geometry/geometry_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace murv {

namespace {

int Rounded(double value) {
  return static_cast<int>(std::clamp(std::lround(value), 1L, long{1} << 30));
}

// Where a span of `inner` lands centred in one of `outer`; negative when it is larger.
int Centred(int outer, int inner) {
  const int difference = outer - inner;
  return difference >= 0 ? difference / 2 : -((-difference + 1) / 2);
}

// The scaled size of a picture of display size `display_width` x `height` (in square
// units) in a box of `box_width` x `box_height` pixels of shape `aspect`.
void Scale(FitMode fit, double display_width, int height, int box_width, int box_height, double aspect,
           int& scaled_width, int& scaled_height) {
  if (fit == FitMode::Stretch) {
    scaled_width = box_width;
    scaled_height = box_height;
    return;
  }
  const double across = box_width * aspect / display_width;
  const double down = static_cast<double>(box_height) / height;
  const double factor = fit == FitMode::Cover ? std::max(across, down) : std::min(across, down);
  scaled_width = Rounded(display_width * factor / aspect);
  scaled_height = Rounded(height * factor);
  if (fit == FitMode::Contain) {
    scaled_width = std::min(scaled_width, box_width);
    scaled_height = std::min(scaled_height, box_height);
  } else {
    scaled_width = std::max(scaled_width, box_width);
    scaled_height = std::max(scaled_height, box_height);
  }
}

}  // namespace

DestinationFrame FrameOf(const OutputSettings& settings) {
  const DestinationChoice* destination = DestinationOf(settings);
  return destination != nullptr ? destination->frame : DestinationFrame{};
}

GeometryPlan PlanGeometry(int width, int height, double source_aspect, const DestinationFrame& frame,
                          const GeometryRequest& request) {
  GeometryPlan plan;
  plan.frame_width = plan.scaled_width = plan.box_width = width;
  plan.frame_height = plan.scaled_height = plan.box_height = height;
  if (width < 1 || height < 1) return plan;
  const double aspect = request.pixel_aspect.value_or(frame.pixel_aspect);
  const bool same_shape = std::abs(aspect - source_aspect) < 1e-9;
  const double display_width = width * source_aspect;
  FitMode fit = request.fit;

  int box_width = request.box_width;
  int box_height = request.box_height;
  if (!request.box_given) {
    if (frame.screen) {
      // A region the screen holds is written as it is, and without scaling it is cut.
      if (fit == FitMode::None || (width <= frame.width && height <= frame.height)) return plan;
      box_width = frame.width;
      box_height = frame.height;
    } else {
      if (same_shape) return plan;
      // A file keeps the picture's width; the rows follow from the pixels' shapes.
      box_width = width;
      box_height = Rounded(height * aspect / source_aspect);
      fit = FitMode::Stretch;
    }
  } else if (request.only_shrink && width <= box_width && height <= box_height) {
    if (same_shape) return plan;
    box_width = width;
    box_height = Rounded(height * aspect / source_aspect);
    fit = FitMode::Contain;
  } else if (box_width == 0) {
    box_width = Rounded(box_height * display_width / height / aspect);
  } else if (box_height == 0) {
    box_height = Rounded(box_width * aspect * height / display_width);
  }
  if (frame.screen) {
    box_width = std::min(box_width, frame.width);
    box_height = std::min(box_height, frame.height);
  }
  plan.frame_width = frame.screen ? frame.width : box_width;
  plan.frame_height = frame.screen ? frame.height : box_height;
  plan.box_width = box_width;
  plan.box_height = box_height;
  plan.box_left = Centred(plan.frame_width, box_width);
  plan.box_top = Centred(plan.frame_height, box_height);
  if (fit == FitMode::None) {
    plan.scaled_width = width;
    plan.scaled_height = height;
    plan.left = plan.box_left;
    plan.top = plan.box_top;
  } else {
    Scale(fit, display_width, height, box_width, box_height, aspect, plan.scaled_width, plan.scaled_height);
    if (request.only_shrink && !frame.screen) {
      // A window is no frame: the picture takes only the room it needs.
      plan.frame_width = plan.box_width = box_width = plan.scaled_width;
      plan.frame_height = plan.box_height = box_height = plan.scaled_height;
      plan.box_left = plan.box_top = 0;
    }
    plan.left = plan.box_left + Centred(box_width, plan.scaled_width);
    plan.top = plan.box_top + Centred(box_height, plan.scaled_height);
  }
  plan.identity = plan.frame_width == width && plan.frame_height == height &&
                  plan.scaled_width == width && plan.scaled_height == height && plan.left == 0 &&
                  plan.top == 0;
  return plan;
}

bool ParseBoxSize(const std::string& text, int& width, int& height) {
  const size_t cross = text.find_first_of("xX");
  if (cross == std::string::npos) return false;
  const auto side = [](const std::string& digits, int& value) {
    value = 0;
    if (digits.size() > 6) return false;
    for (char character : digits) {
      if (character < '0' || character > '9') return false;
      value = value * 10 + (character - '0');
    }
    return digits.empty() || value > 0;
  };
  const std::string first = text.substr(0, cross);
  const std::string second = text.substr(cross + 1);
  if (first.empty() && second.empty()) return false;
  return side(first, width) && side(second, height);
}

std::optional<double> ParsePixelAspect(const std::string& text) {
  const auto number = [](const std::string& digits) -> std::optional<double> {
    if (digits.empty() || digits.size() > 12) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(digits.c_str(), &end);
    if (end != digits.c_str() + digits.size() || !(value > 0) || !std::isfinite(value)) return std::nullopt;
    if (digits.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
    return value;
  };
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return number(text);
  const std::optional<double> across = number(text.substr(0, colon));
  const std::optional<double> down = number(text.substr(colon + 1));
  if (!across || !down) return std::nullopt;
  const double ratio = *across / *down;
  // Pixels more than a hundred times wider than high, or the other way, are no pixels.
  if (ratio > 100 || ratio < 0.01) return std::nullopt;
  return ratio;
}

std::optional<BackgroundColour> ParseColour(const std::string& text) {
  static constexpr std::pair<const char*, BackgroundColour> Names[] = {
      {"black", {0, 0, 0}},       {"white", {255, 255, 255}}, {"red", {255, 0, 0}},
      {"green", {0, 128, 0}},     {"lime", {0, 255, 0}},      {"blue", {0, 0, 255}},
      {"yellow", {255, 255, 0}},  {"cyan", {0, 255, 255}},    {"magenta", {255, 0, 255}},
      {"grey", {128, 128, 128}},  {"gray", {128, 128, 128}},  {"zwart", {0, 0, 0}},
      {"wit", {255, 255, 255}},   {"rood", {255, 0, 0}},      {"groen", {0, 128, 0}},
      {"blauw", {0, 0, 255}},     {"geel", {255, 255, 0}},    {"grijs", {128, 128, 128}},
  };
  std::string lower;
  for (char character : text) lower += static_cast<char>(character >= 'A' && character <= 'Z' ? character + 32 : character);
  for (const auto& [name, colour] : Names) {
    if (lower == name) return colour;
  }
  if (lower.size() != 7 || lower[0] != '#') return std::nullopt;
  if (lower.find_first_not_of("0123456789abcdef", 1) != std::string::npos) return std::nullopt;
  const auto component = [&lower](size_t at) {
    return static_cast<uint8_t>(std::stoi(lower.substr(at, 2), nullptr, 16));
  };
  return BackgroundColour{component(1), component(3), component(5)};
}

}  // namespace murv
