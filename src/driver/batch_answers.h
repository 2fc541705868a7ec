// The answers a command line gives to the questions that are asked during a conversion
// (the output file, the palette files, the digitize level, the file without MSX header).
// A batch run puts them in the context; every question then takes its answer here and
// asks nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "picture/picture_budget.h"
#include "formats/geometry/geometry_plan.h"

namespace murv {

class TerminalSheet;

// A palette file holds at most eight banks of 16 registers.
constexpr int MaximumPaletteBanks = 8;

struct BatchAnswers {
  // The output file: "" for the default name, "-" for standard output.
  std::string output_name;
  // The folder the default names go in ("" the current one).
  std::string output_directory;
  // The name a picture on standard output goes by (what its loader names): the default.
  std::string standard_output_name;
  // An existing file is replaced; otherwise the source it belongs to fails.
  bool replace_existing = false;
  // A file without MSX header is read as MSX (the answer J); otherwise it is not.
  bool read_without_msx_header = false;
  // The palette file a screen 5 or 7 source is read with: unset for the proposed name
  // when that file is there, "" for none.
  std::optional<std::string> source_palette_file;
  // The bank of a palette file that holds several (eight banks of 16 registers), 0 to 7.
  int palette_bank = 0;
  // The palette file the MSX writer writes: unset for the proposed name, "" for none.
  std::optional<std::string> palette_file_out;
  // The STP digitize level, 0 to 255.
  int digitize_level = 80;
  // The largest picture any reader takes.
  PictureBudget budget;
  // The box, fit, kernel, pixel shape and background of the geometry stage.
  GeometryRequest geometry;
  // The destination that leaves a picture's transparent pixels out (PNG or SIXEL), when the
  // run gives no --background; Analysis when transparent pixels go onto the background.
  DestinationKind transparency_for = DestinationKind::Analysis;
  // The care the run's palettes get: its destination's.
  ColourEffort colour_effort = ColourEffort::Kept;
  // TERM: where the run's pictures go on the terminal (shared by every picture of the
  // run), and the name shown under this one on a contact sheet.
  std::shared_ptr<TerminalSheet> terminal_sheet;
  std::string shown_name;
};

}  // namespace murv
