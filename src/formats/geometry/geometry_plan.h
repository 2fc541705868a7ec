// Where a picture lands in its destination: the region of the source (in source pixels)
// scaled to a box, with the pixel shapes of source and destination, and placed in the
// destination's frame. Pure arithmetic; the geometry stage carries the plan out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "picture/picture_records.h"
#include "picture/registry.h"
#include "formats/geometry/resample.h"

namespace murv {

// contain: the whole picture inside the box, the rest padded; cover: the box filled, the
// overflow cut evenly; stretch: the picture made the box's size; none: not scaled, cut at
// the frame from the top left as the dialog does.
enum class FitMode : uint8_t { Contain, Cover, Stretch, None };

struct BackgroundColour {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  bool operator==(const BackgroundColour&) const = default;
};

// What the command line asks of the geometry. A box side of 0 follows from the other
// and the picture's shape.
struct GeometryRequest {
  bool box_given = false;
  int box_width = 0;
  int box_height = 0;
  FitMode fit = FitMode::Contain;
  ResampleKernel kernel = ResampleKernel::Automatic;
  // The destination's pixel width over its height, when --aspect gives it.
  std::optional<double> pixel_aspect;
  std::optional<BackgroundColour> background;
  // The box only makes larger pictures smaller (a terminal's window): one that fits it is
  // left as it is.
  bool only_shrink = false;

  bool operator==(const GeometryRequest&) const = default;
};

// The frame of a destination, as its registry entry gives it; files (and the screen, whose
// mode follows the region) have none.
DestinationFrame FrameOf(const OutputSettings& settings);

struct GeometryPlan {
  bool identity = true;  // nothing to do: the region goes to the writer as it is
  int frame_width = 0;   // the size the writer gets
  int frame_height = 0;
  int scaled_width = 0;  // the region once scaled
  int scaled_height = 0;
  int left = 0;  // where the scaled region's top left lands in the frame (negative: cut)
  int top = 0;
  // The box in the frame: only what lies inside it is drawn, the rest is background.
  int box_left = 0;
  int box_top = 0;
  int box_width = 0;
  int box_height = 0;

  bool operator==(const GeometryPlan&) const = default;
};

// The plan for a region of `width` x `height` source pixels of shape `source_aspect`
// (width over height) into `frame`. A screen region that fits the screen, without a box,
// and a file without box whose pixels keep their shape, are the identity.
GeometryPlan PlanGeometry(int width, int height, double source_aspect, const DestinationFrame& frame,
                          const GeometryRequest& request);

// The option values: "800x600", "800x", "x600"; "W:H" or a number; "#rrggbb" or a name.
// Nothing for text that is none of them.
bool ParseBoxSize(const std::string& text, int& width, int& height);
std::optional<double> ParsePixelAspect(const std::string& text);
std::optional<BackgroundColour> ParseColour(const std::string& text);

}  // namespace murv
