#include "driver/destination_dialog.h"

#include <string>

#include "console/answers.h"
#include "driver/program_end.h"

namespace murv {

namespace {

// Sixel lines and the band store hold 1024 columns.
constexpr int MaximumSixelColumns = 1024;
// An MSX screen has 212 lines.
constexpr int MsxRowSpan = 211;

struct DestinationChoice {
  const char* answer;
  DestinationKind kind;
  MsxMode mode;
  bool copy_form;
};

constexpr DestinationChoice Choices[] = {
    {"SCHERM", DestinationKind::Screen, MsxMode::Screen5, false},
    {"SIXEL", DestinationKind::Sixel, MsxMode::Screen5, false},
    {"PCX", DestinationKind::Pcx, MsxMode::Screen5, false},
    {"STP", DestinationKind::Msx, MsxMode::Stp, true},
    {"MSX5S", DestinationKind::Msx, MsxMode::Screen5, false},
    {"MSX6S", DestinationKind::Msx, MsxMode::Screen6, false},
    {"MSX7S", DestinationKind::Msx, MsxMode::Screen7, false},
    {"MSX8S", DestinationKind::Msx, MsxMode::Screen8, false},
    {"MSX12S", DestinationKind::Msx, MsxMode::Screen12, false},
    {"MSX5C", DestinationKind::Msx, MsxMode::Screen5, true},
    {"MSX6C", DestinationKind::Msx, MsxMode::Screen6, true},
    {"MSX7C", DestinationKind::Msx, MsxMode::Screen7, true},
    {"MSX8C", DestinationKind::Msx, MsxMode::Screen8, true},
};

// Screens 5, 8 and 12 are 256 pixels wide; screens 6 and 7 are 512.
int MsxColumnSpan(MsxMode mode) {
  return mode == MsxMode::Screen5 || mode == MsxMode::Screen8 || mode == MsxMode::Screen12 ? 255
                                                                                           : 511;
}

int16_t Ask(Console& console, const std::string& before, int default_value, const char* after) {
  const int16_t shown = static_cast<int16_t>(default_value);
  console.Write(before + std::to_string(shown) + after);
  return AskNumber(console, shown);
}

void AskRegion(Console& console, const PictureInfo& picture, OutputSettings& settings) {
  const bool msx = settings.DestinationKind == DestinationKind::Msx;
  for (;;) {
    settings.FirstColumn = Ask(console, "Wat is de eerste kolom [", 1, "] :");
    const int last_column_default =
        msx ? settings.FirstColumn + MsxColumnSpan(settings.MsxMode) : picture.Columns;
    settings.LastColumn = Ask(console, "Wat is de laatste kolom [", last_column_default, "] :");
    settings.FirstRow = Ask(console, "Wat is de eerste rij [", 1, "] :");
    const int last_row_default = msx ? settings.FirstRow + MsxRowSpan : picture.Rows;
    settings.LastRow = Ask(console, "Wat is de laatste rij [", last_row_default, "]: ");

    bool valid = settings.FirstColumn > 0 && settings.LastColumn > 0 && settings.FirstRow > 0 &&
                 settings.LastRow > 0 && settings.FirstColumn < settings.LastColumn &&
                 settings.FirstRow < settings.LastRow;
    if (valid && msx) {
      // A stamp may be wider than any screen.
      valid = settings.LastRow - settings.FirstRow <= MsxRowSpan &&
              (settings.MsxMode == MsxMode::Stp ||
               settings.LastColumn - settings.FirstColumn <= MsxColumnSpan(settings.MsxMode));
    }
    if (valid) return;
    console.Write("Onjuiste kolom/rij, probeer het nog eens\n");
  }
}

void WriteMagnificationHelp(Console& console, bool with_maximum) {
  console.Write("Vergroting is 1,2,3,...\n");
  if (with_maximum) {
    console.Write("En maximum = maximum kolommen * vergroting < " +
                  std::to_string(MaximumSixelColumns) + "\n");
  }
}

// False when the region is too wide for any magnification: the region is asked again.
bool AskSixelOptions(Console& console, const PictureInfo& picture, OutputSettings& settings) {
  const int width = settings.LastColumn - settings.FirstColumn + 1;
  if (width >= MaximumSixelColumns) {
    WriteMagnificationHelp(console, true);
    return false;
  }
  for (;;) {
    const uint8_t value = static_cast<uint8_t>(
        Ask(console, "Vergroting horizontaal [", settings.HorizontalMagnification, "] ? "));
    settings.HorizontalMagnification = value;
    if (value != 0 && width * value < MaximumSixelColumns) break;
    if (value != 1) WriteMagnificationHelp(console, true);
  }
  for (;;) {
    const uint8_t value = static_cast<uint8_t>(
        Ask(console, "Vergroting verticaal [", settings.VerticalMagnification, "] ? "));
    settings.VerticalMagnification = value;
    if (value != 0) break;
    WriteMagnificationHelp(console, false);
  }
  for (;;) {
    console.Write("Sixel device [geen] ? ");
    std::string answer = ReadAnswer(console, OnEndOfInput::EndProgram);
    if (answer.empty()) answer = "GEEN";
    if (answer == "LA75" || answer == "LN03") {
      if (picture.UsedColours > 2) {
        console.Write("Teveel kleuren voor dit apparaat\n");
        continue;
      }
      settings.SixelDevice = answer == "LA75" ? SixelDevice::La75 : SixelDevice::Ln03;
      return true;
    }
    if (answer == "LJ250") {
      settings.SixelDevice = SixelDevice::Lj250;
      return true;
    }
    if (answer == "GEEN") {
      settings.SixelDevice = SixelDevice::None;
      return true;
    }
  }
}

}  // namespace

void RunDestinationDialog(Console& console, const PictureInfo& picture, OutputSettings& settings) {
  const DestinationChoice* choice = nullptr;
  while (choice == nullptr) {
    console.DiscardWaitingKeys();
    console.Write("Bestemming (scherm, einde, sixel, PCX, MSX*C, MSX*S, STP) ? ");
    const std::string answer = ReadAnswer(console);
    if (answer.empty() || answer == EscapeAnswer || answer == "EINDE") throw ProgramEnd{0};
    for (const DestinationChoice& candidate : Choices) {
      if (answer == candidate.answer) choice = &candidate;
    }
  }
  settings.DestinationKind = choice->kind;
  if (choice->kind == DestinationKind::Msx) {
    settings.MsxMode = choice->mode;
    settings.MsxCopyForm = choice->copy_form;
  }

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
