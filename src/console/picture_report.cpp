#include "console/picture_report.h"

#include <string>

#include "console/printable.h"

namespace murv {

void PrintPictureReport(Console& console, PictureInfo& picture) {
  using std::to_string;
  std::string text = "\n";
  if (picture.SkippedBeforeIntroducer) text += "Skipped characters before DCS\n";
  if (picture.ParameterCount >= 1) {
    text += "Protocol Selectors\n";
    text += "Macro parameter = " + to_string(picture.P1) + "\n";
  }
  if (picture.ParameterCount >= 2) {
    text += "Background color parameter = " + to_string(picture.P2) + " : ";
    if (picture.P2 == 0 || picture.P2 == 2) {
      text += "Overwrite\n";
    } else if (picture.P2 == 1) {
      text += "Overstrike\n";
    } else {
      text += "Invalid background parameter, default overwrite\n";
      picture.P2 = 0;
    }
  }
  if (picture.ParameterCount >= 3) {
    text += "Horizontal grid size parameter = " + to_string(picture.P3) + "\n";
  }
  if (picture.RasterAttributesFound) {
    text += "Raster attributes found: \n";
    text += "  Pan = " + to_string(picture.Pan) + "\n";
    text += "  Pad = " + to_string(picture.Pad) + "  aspect ratio " + to_string(picture.Pan) + ":" +
            to_string(picture.Pad) + "\n";
    text += "  Background horizontal size = " + to_string(picture.Ph) + "\n";
    text += "             vertical size   = " + to_string(picture.Pv) + "\n";
  }
  text += "Picture " + Printable(picture.BaseName + picture.Extension) + " is " + to_string(picture.Columns) +
          " kolommen en " + to_string(picture.Rows) + " rijen\n";
  if (picture.FrameCount > 1) {
    text += "Het bestand heeft " + to_string(picture.FrameCount) + " beelden; dit is beeld " +
            to_string(picture.Frame) + "\n";
  }
  text += "Aantal kleuren in gebruik    = " + to_string(picture.UsedColours) + "\n";
  text += "Aantal kleuren gedefinieerd  = " + to_string(picture.DefinedColours) + "\n";
  console.Write(text);
}

}  // namespace murv
