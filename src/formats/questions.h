// The questions a conversion may need answered on its way, and what becomes of a file that
// cannot be written when nobody is there to ask. The dialog asks the user; a batch run
// takes the command line's answers (both in driver/run_questions). No reader or writer
// asks the user itself or knows which of the two it has.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "picture/picture_records.h"
#include "platform/files.h"

namespace murv {

// A palette file opened, and the name it was opened by; no file for none.
struct OpenedPaletteFile {
  std::unique_ptr<ReadableFile> file;
  std::string name;
};

class Questions {
 public:
  virtual ~Questions() = default;

  // A file without MSX header: whether it is read as an MSX picture all the same.
  virtual bool ReadWithoutMsxHeader() = 0;
  // The palette file a screen 5 or 7 source is read with; `proposed` is the name of its
  // own (found beside it or not). `own_palette_stands_in`: the picture holds a palette of
  // its own, which stands in for a proposed file that is not there.
  virtual OpenedPaletteFile SourcePaletteFile(const std::string& proposed, bool own_palette_stands_in) = 0;
  // The palette file a screen 6 source is read with, `proposed_found` when its own is
  // there: none when nobody named one.
  virtual OpenedPaletteFile Screen6PaletteFile(const std::string& proposed, bool proposed_found) = 0;
  // The bank of a palette file that holds several, 0 to 7.
  virtual int PaletteBank() = 0;
  // Whether a refused file's message names the file and the reason, or stands alone.
  virtual bool NamesReasons() = 0;

  // The palette file named for the source, whose registers the MSX writer may take: none
  // when nobody named one.
  virtual std::optional<std::string> NamedPaletteFile() = 0;
  // The STP digitize level, 0 to 255.
  virtual int DigitizeLevel() = 0;
  // The name of a side file the writer writes beside the picture (its palette file, its
  // loader): `proposed` (the source's base name and `extension`), or the picture file's
  // base name with `extension`.
  virtual std::string SideFileName(const std::string& proposed, const std::string& extension) = 0;
  // Writes the palette file `contents` beside the picture under the name answered
  // (`proposed` when none is), asked for when `ask`; true, with `written_name`, when one
  // was written, false when none is wanted.
  virtual bool WritePaletteFile(const std::string& proposed, std::string_view contents, bool ask,
                                std::string& written_name) = 0;
  // A side file that cannot be written: left out (this returns), or the end of the
  // picture with `message` ("" for none) when nobody is there to see it left out.
  virtual void SideFileNotWritten(const std::string& message) = 0;

  // The destination that leaves a picture's transparent pixels out (PNG, SIXEL, or a
  // registered one such as TERM), where they stay transparent; Analysis where they are put
  // on the background, as the dialog puts them.
  virtual DestinationKind TransparencyKeptFor() { return DestinationKind::Analysis; }
  // Whether the run names the background transparent pixels are put on (--background).
  virtual bool BackgroundGiven() { return false; }
  // The care the run's palettes get, already in the analysis pass: its destination's in a
  // batch run; the dialog's files are Kept.
  virtual ColourEffort PaletteCare() { return ColourEffort::Kept; }
};

}  // namespace murv
