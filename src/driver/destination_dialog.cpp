#include "driver/destination_dialog.h"

#include <string>

#include "console/answers.h"
#include "formats/geometry/geometry_plan.h"
#include "platform/program_end.h"

namespace murv {

namespace {

// Sixel lines and the band store hold 1024 columns.
constexpr int MaximumSixelColumns = 1024;
// An MSX screen has 212 lines.
constexpr int MsxRowSpan = 211;

// The width of an MSX screen, from its frame: 256 or 512 columns.
int MsxColumnSpan(const OutputSettings& settings) { return FrameOf(settings).width - 1; }

int16_t Ask(Console& console, const std::string& before, int default_value, const char* after) {
  const int16_t shown = static_cast<int16_t>(default_value);
  console.Write(before + std::to_string(shown) + after);
  return AskNumber(console, shown);
}

void AskRegion(Console& console, const PictureInfo& picture, OutputSettings& settings) {
  for (;;) {
    settings.FirstColumn = Ask(console, "Wat is de eerste kolom [", 1, "] :");
    settings.LastColumn =
        Ask(console, "Wat is de laatste kolom [", DefaultLastColumn(picture, settings), "] :");
    settings.FirstRow = Ask(console, "Wat is de eerste rij [", 1, "] :");
    settings.LastRow = Ask(console, "Wat is de laatste rij [", DefaultLastRow(picture, settings), "]: ");
    if (RegionValid(settings)) return;
    console.Write(RegionRefused);
  }
}

// False when the region is too wide for any magnification: the region is asked again.
bool AskSixelOptions(Console& console, const PictureInfo& picture, OutputSettings& settings) {
  if (SixelRegionTooWide(settings)) {
    console.Write(MagnificationHelp(true));
    return false;
  }
  for (;;) {
    const uint8_t value = static_cast<uint8_t>(
        Ask(console, "Vergroting horizontaal [", settings.HorizontalMagnification, "] ? "));
    settings.HorizontalMagnification = value;
    if (HorizontalMagnificationFits(settings, value)) break;
    if (value != 1) console.Write(MagnificationHelp(true));
  }
  for (;;) {
    const uint8_t value = static_cast<uint8_t>(
        Ask(console, "Vergroting verticaal [", settings.VerticalMagnification, "] ? "));
    settings.VerticalMagnification = value;
    if (VerticalMagnificationFits(value)) break;
    console.Write(MagnificationHelp(false));
  }
  for (;;) {
    console.Write("Sixel device [geen] ? ");
    const std::string answer = ReadAnswer(console, OnEndOfInput::EndProgram);
    switch (ChooseSixelDevice(answer, picture, settings.SixelDevice)) {
      case DeviceVerdict::Accepted: return true;
      case DeviceVerdict::TooManyColours: console.Write(TooManyColours); break;
      case DeviceVerdict::Unknown: break;
    }
  }
}

}  // namespace

int DefaultLastColumn(const PictureInfo& picture, const OutputSettings& settings) {
  if (settings.DestinationKind == DestinationKind::Msx) {
    return settings.FirstColumn + MsxColumnSpan(settings);
  }
  return picture.Columns;
}

int DefaultLastRow(const PictureInfo& picture, const OutputSettings& settings) {
  if (settings.DestinationKind == DestinationKind::Msx) {
    // Screens 2 and 4 have 192 lines, the others 212.
    return settings.FirstRow + FrameOf(settings).height - 1;
  }
  return picture.Rows;
}

bool RegionValid(const OutputSettings& settings) {
  // A region of one column or one row is a region: pictures one pixel wide or high exist.
  bool valid = settings.FirstColumn > 0 && settings.LastColumn > 0 && settings.FirstRow > 0 &&
               settings.LastRow > 0 && settings.FirstColumn <= settings.LastColumn &&
               settings.FirstRow <= settings.LastRow;
  if (valid && settings.DestinationKind == DestinationKind::Msx) {
    // A stamp may be wider than any screen; screens 2 and 4 have 192 lines, the others 212.
    const int frame_rows = FrameOf(settings).height;
    const int row_span = frame_rows > 0 ? frame_rows - 1 : MsxRowSpan;
    valid = settings.LastRow - settings.FirstRow <= row_span &&
            (settings.MsxMode == MsxMode::Stp ||
             settings.LastColumn - settings.FirstColumn <= MsxColumnSpan(settings));
  }
  return valid;
}

bool SixelRegionTooWide(const OutputSettings& settings) {
  return settings.LastColumn - settings.FirstColumn + 1 >= MaximumSixelColumns;
}

bool HorizontalMagnificationFits(const OutputSettings& settings, int value) {
  const int width = settings.LastColumn - settings.FirstColumn + 1;
  return value != 0 && width * value < MaximumSixelColumns;
}

bool VerticalMagnificationFits(int value) { return value != 0; }

std::string MagnificationHelp(bool with_maximum) {
  std::string text = "Vergroting is 1,2,3,...\n";
  if (with_maximum) {
    text += "En maximum = maximum kolommen * vergroting < " + std::to_string(MaximumSixelColumns) + "\n";
  }
  return text;
}

DeviceVerdict ChooseSixelDevice(const std::string& answer, const PictureInfo& picture,
                                SixelDevice& device) {
  if (answer.empty() || answer == "GEEN") {
    device = SixelDevice::None;
  } else if (answer == "LJ250") {
    device = SixelDevice::Lj250;
  } else if (answer == "LA75" || answer == "LN03") {
    if (picture.UsedColours > 2) return DeviceVerdict::TooManyColours;
    device = answer == "LA75" ? SixelDevice::La75 : SixelDevice::Ln03;
  } else {
    return DeviceVerdict::Unknown;
  }
  return DeviceVerdict::Accepted;
}

void RunDestinationDialog(Console& console, const PictureInfo& picture, OutputSettings& settings) {
  const DestinationChoice* choice = nullptr;
  while (choice == nullptr) {
    console.DiscardWaitingKeys();
    console.Write(DestinationQuestion);
    const std::string answer = ReadAnswer(console);
    if (answer.empty() || answer == EscapeAnswer || answer == "EINDE") throw ProgramEnd{0};
    choice = FindDestination(answer);
    if (choice != nullptr && choice->batch_only) choice = nullptr;
  }
  ApplyDestination(*choice, settings);

  for (;;) {
    AskRegion(console, picture, settings);
    settings.HorizontalMagnification = 1;
    settings.VerticalMagnification = 1;
    settings.SixelDevice = SixelDevice::None;
    if (settings.DestinationKind != DestinationKind::Sixel) break;
    if (AskSixelOptions(console, picture, settings)) break;
  }

  settings.Inverse = false;
  if (picture.Monochrome) {
    console.Write("Invers [nee]? ");
    const std::string answer = ReadAnswer(console, OnEndOfInput::EndProgram);
    settings.Inverse = !(answer.empty() || answer[0] == 'N');
  }
}

}  // namespace murv
