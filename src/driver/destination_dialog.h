// The destination and options dialog, and the checks it makes of its answers: the command
// line takes its answers through the same checks.
#pragma once

#include <string>

#include "picture/picture_records.h"
#include "picture/registry.h"
#include "platform/console.h"

namespace murv {

// The region's offered last column and last row, once the first column and first row are
// known; and whether the four numbers make a region for the destination.
int DefaultLastColumn(const PictureInfo& picture, const OutputSettings& settings);
int DefaultLastRow(const PictureInfo& picture, const OutputSettings& settings);
bool RegionValid(const OutputSettings& settings);
constexpr const char* RegionRefused = "Onjuiste kolom/rij, probeer het nog eens\n";

// Sixel lines hold fewer than 1024 columns, magnified.
bool SixelRegionTooWide(const OutputSettings& settings);
bool HorizontalMagnificationFits(const OutputSettings& settings, int value);
bool VerticalMagnificationFits(int value);
// "Vergroting is 1,2,3,..." and, for the horizontal one, the maximum.
std::string MagnificationHelp(bool with_maximum);

enum class DeviceVerdict { Accepted, Unknown, TooManyColours };
// Takes an (upper-case) device answer; "" is "GEEN".
DeviceVerdict ChooseSixelDevice(const std::string& answer, const PictureInfo& picture,
                                SixelDevice& device);
constexpr const char* TooManyColours = "Teveel kleuren voor dit apparaat\n";

// The dialog's question, naming every destination it takes (MSX*C and MSX*S for the screens).
constexpr const char* DestinationQuestion = "Bestemming (scherm, einde, sixel, PCX, PNG, MSX*C, MSX*S, STP) ? ";

// Asks destination, region and the options that apply, filling settings; "EINDE", an
// empty answer or ESC ends the program with exit code 0.
void RunDestinationDialog(Console& console, const PictureInfo& picture, OutputSettings& settings);

}  // namespace murv
