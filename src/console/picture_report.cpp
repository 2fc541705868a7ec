#include "console/picture_report.h"

#include <string>

#include "console/printable.h"

namespace murv {

void PrintPictureReport(Console& console, PictureInfo& picture, const ReaderEntries& reader) {
  using std::to_string;
  std::string text = "\n";
  if (reader.report != nullptr) text += reader.report(picture);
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
