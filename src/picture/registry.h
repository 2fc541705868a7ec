// The registry: each destination describes itself once, beside its writer, in one entry:
// the keyword the dialog and the command line take, the settings it stands for, the
// extension of its files, what it can hold, its writer and its help line. The dialog's
// choices, the command line, default names, --help and the geometry's frames read it.
//
// The entries live in their formats' files; the driver lists them (driver/registry.cpp),
// in the order the dialog's help and --help name them.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "picture/picture_records.h"

namespace murv {

class Writer;

// What a destination holds: a screen has a frame of its own and the shape its pixels
// have on the machine's monitor; files have no frame and square pixels.
struct DestinationFrame {
  bool screen = false;
  int width = 0;
  int height = 0;
  double pixel_aspect = 1.0;
};

// A destination keyword and the settings it stands for.
struct DestinationChoice {
  const char* answer;  // the keyword, upper case
  DestinationKind kind;
  MsxMode mode = MsxMode::Screen5;
  bool copy_form = false;
  // Only the command line gives it: the dialog's choices stay as they always were.
  bool batch_only = false;
  // Screens 10 and 11: 10 or 11 (the mode is Screen12).
  uint8_t yjk_palette_screen = 0;
  // The extension of the files it writes (without the full stop), which default names
  // take; "" for a destination that writes no file.
  const char* extension = "";
  // What it can hold: its screen, and whether --colors and --dither bring a picture's
  // colours down for it (files that take any palette of up to 256 colours).
  DestinationFrame frame{};
  bool takes_colour_count = false;
  // Its writer, new for each conversion.
  std::unique_ptr<Writer> (*make_writer)() = nullptr;
  // One line of --help: what the destination writes.
  const char* help = "";
};

// Every destination, in the order the help lists them (defined with the list in the driver).
std::span<const DestinationChoice* const> Destinations();
// The choice for an (upper-case) keyword; nullptr when there is none.
const DestinationChoice* FindDestination(const std::string& keyword);
// The choice that settings stand for (DestinationKind, and for the MSX destinations MsxMode,
// MsxCopyForm and MsxYjkPaletteScreen); nullptr for the analysis pass, which has none.
const DestinationChoice* DestinationOf(const OutputSettings& settings);
// The choice whose files have this extension (without its full stop, upper case); nullptr
// when there is none.
const DestinationChoice* DestinationForExtension(const std::string& extension);
// Whether the destination writes a file (has an extension): the screen shows the picture
// instead, and no output file is asked for or opened.
inline bool WritesAFile(const DestinationChoice& choice) { return choice.extension[0] != '\0'; }
bool WritesAFile(const OutputSettings& settings);
// DestinationKind, and for the MSX destinations MsxMode, MsxCopyForm and MsxYjkPaletteScreen.
void ApplyDestination(const DestinationChoice& choice, OutputSettings& settings);

}  // namespace murv
