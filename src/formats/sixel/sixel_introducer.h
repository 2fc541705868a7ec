// What the sixel reader finds in the introducer and the raster attributes: its own part of
// what the analysis found, held in the picture's FoundPart, which the picture report shows
// and the geometry's pixel aspect reads.
#pragma once

#include <cstdint>
#include <string>

#include "picture/picture_records.h"

namespace murv {

struct SixelIntroducer {
  bool SkippedBeforeIntroducer = false;
  int16_t P1 = 0, P2 = 0, P3 = 0, P4 = 0;
  int16_t ParameterCount = 0;
  int16_t Pan = 0, Pad = 0, Ph = 0, Pv = 0;
  bool RasterAttributesFound = false;

  bool operator==(const SixelIntroducer&) const = default;
};

// The sixel part of what the analysis found (the defaults for a picture of another kind).
inline const SixelIntroducer& SixelPart(const PictureInfo& picture) {
  return picture.FoundPart.Get<SixelIntroducer>();
}
inline SixelIntroducer& SixelPart(PictureInfo& picture) {
  return picture.FoundPart.Take<SixelIntroducer>();
}

// The lines the picture report begins with: what was skipped, the protocol selectors and
// the raster attributes. An invalid background parameter P2 becomes 0.
std::string SixelReportLines(PictureInfo& picture);

}  // namespace murv
