// The command line: the picture files, and options that answer the dialogs' questions.
// With a destination (--to) the program runs in batch mode: it asks nothing, and each
// question takes its answer from an option or the default the dialog offers.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "driver/batch_answers.h"
#include "driver/destination_dialog.h"
#include "picture/picture_records.h"
#include "platform/environment.h"
#include "platform/terminal_protocol.h"

namespace murv {

enum class RunMode {
  Dialog,      // the interactive program
  Batch,       // --to: every source converted without a question
  OptionHelp,  // --help
  Version,     // --version
};

struct CommandLine {
  RunMode mode = RunMode::Dialog;
  // A usage error: what is wrong, and nothing else holds.
  std::string error;
  // The arguments that are not options: the sources (the dialog reads the first; a second
  // that is a type keyword answers the type question).
  std::vector<std::string> arguments;
  // The source type keyword (upper case), "" when none is given.
  std::string type;
  // The frame of an animation (or page of a file of several) to read, counted from 1.
  int frame = 1;

  // Batch mode: the destination dialog's answers. A region field left out takes the
  // dialog's default; so do magnifications left out.
  const DestinationChoice* destination = nullptr;
  std::array<std::optional<int>, 4> region;  // first column, last column, first row, last row
  std::optional<int> horizontal_magnification;
  std::optional<int> vertical_magnification;
  std::string device;  // upper case, "" for none
  bool inverse = false;
  // MSX screens: which palette, the registers kept at a colour, and the dithering.
  MsxPaletteChoice palette = MsxPaletteChoice::Automatic;
  std::array<int32_t, 16> locked_colours{-1, -1, -1, -1, -1, -1, -1, -1,
                                         -1, -1, -1, -1, -1, -1, -1, -1};
  DitherMethod dither = DitherMethod::Automatic;
  std::string tms_palette;  // "" for openMSX's colours
  // PCX, PNG and sixel files: the most colours they may hold (2 to 256).
  int colours = 256;
  // PCX, PNG and sixel files: the care their palettes get, when not the destination's.
  std::optional<ColourEffort> effort;
  bool quiet = false;
  // Conversions at once: 1 one after the other, 0 one per processor.
  int jobs = 1;
  // A file that replaces another is not flushed to the disk before it takes its place.
  bool no_sync = false;
  // PCX: 24 bits (--depth 24).
  bool pcx_true_colour = false;
  // The safety budget, when an option sets it (otherwise the environment or the default).
  std::optional<int64_t> largest_side;
  std::optional<int64_t> largest_area;
  // The terminal's picture protocol, when --protocol names one (otherwise the terminal's
  // answers choose).
  std::optional<TerminalProtocol> protocol;
  // TERM: the box of a picture in character cells (0: the window's), and the contact sheet.
  int cell_columns = 0;
  int cell_rows = 0;
  bool grid = false;
  // The questions asked during a conversion.
  BatchAnswers answers;
};

// Reads the arguments (without the program name). Checks everything that can be checked
// without the pictures; a problem leaves a message in `error`.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The budget of a batch run: the options', else the environment's settings, else the
// default. Returns "" or what is wrong with an environment setting.
std::string ChooseBudget(const CommandLine& line, const Environment& environment, PictureBudget& budget);

// A usage error as standard error shows it.
std::string UsageMessage(const std::string& error);

// The text of --help: usage, options, destinations and exit codes.
std::string OptionHelpText();
// The text of --version: the program's and the libraries' versions.
std::string VersionText();

// Fills the destination dialog's part of `settings` for one picture from the command line,
// through the dialog's own checks. Returns "" or the dialog's message for a refused value.
std::string ApplyCommandLine(const CommandLine& line, const PictureInfo& picture, OutputSettings& settings);

}  // namespace murv
