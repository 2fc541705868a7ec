/*
 * Builds the opening report text from the sixel introducer record, one group of lines for each
 * parameter or attribute set read, and corrects that record on the way.
 */
#include "formats/sixel/sixel_introducer.h"

namespace murv {

std::string SixelReportLines(PictureInfo& picture) {
  using std::to_string;
  SixelIntroducer& found = SixelPart(picture);
  std::string text;
  if (found.SkippedBeforeIntroducer) text += "Skipped characters before DCS\n";
  if (found.ParameterCount >= 1) {
    text += "Protocol Selectors\n";
    text += "Macro parameter = " + to_string(found.P1) + "\n";
  }
  // Counts filled slots, not positions: in ";1q" the 1 lands in P1, so no background line appears.
  if (found.ParameterCount >= 2) {
    text += "Background color parameter = " + to_string(found.P2) + " : ";
    if (found.P2 == 0 || found.P2 == 2) {
      text += "Overwrite\n";
    } else if (found.P2 == 1) {
      text += "Overstrike\n";
    } else {
      text += "Invalid background parameter, default overwrite\n";
      // Stored through the reference into the picture, after the text took the number read: 5
      // prints as 5, but a second call prints 0.
      found.P2 = 0;
    }
  }
  if (found.ParameterCount >= 3) {
    text += "Horizontal grid size parameter = " + to_string(found.P3) + "\n";
  }
  if (found.RasterAttributesFound) {
    text += "Raster attributes found: \n";
    text += "  Pan = " + to_string(found.Pan) + "\n";
    // Pan 2 and Pad 1 print 2:1, while SixelPixelAspect returns Pad / Pan, 0.5.
    text += "  Pad = " + to_string(found.Pad) + "  aspect ratio " + to_string(found.Pan) + ":" +
            to_string(found.Pad) + "\n";
    text += "  Background horizontal size = " + to_string(found.Ph) + "\n";
    text += "             vertical size   = " + to_string(found.Pv) + "\n";
  }
  return text;
}

}  // namespace murv
