// What the stages of the road receive in place of the whole program: a reader a `Reading`
// (its input stream, the settings of the run it reads by, the pixel sink it hands its rows
// to, the questions of the run, the line it shows its progress on and the files beside its
// picture that it may read), a writer a `Writing` (the output file, the files and the
// console, and the screen for the screen writer); both a `Stage`: the error reports and
// counter, the questions, and the two things a picture on the screen asks of it (back to
// the text screen, the wait for a key). A reader reaches neither the file system nor the
// console nor the memory of the last picture: the driver's Context, which is all of them at
// once, gives it what it needs through the interfaces below.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/errors.h"
#include "console/size_check.h"
#include "formats/geometry/geometry_plan.h"
#include "formats/questions.h"
#include "picture/picture_budget.h"
#include "picture/pixel_sink.h"
#include "streams/input_stream.h"
#include "streams/output_stream.h"

namespace murv {

// The screen writer's screen (screen/graphics_mode.h); no reader sees it.
struct ScreenState;
// The picture the analysis pass decoded, and the colours it was reduced to
// (formats/colour/picture_memory.h): the whole-picture code and the stages behind the sink
// keep it; a reader cannot see inside it.
struct PictureMemory;
// The contact sheet of a run to the terminal (platform/terminal_sheet.h).
class TerminalSheet;

// Where a picture shown among the terminal's lines goes: the run's sheet, and the name
// shown under the picture there. No sheet outside such a run.
struct SheetPlace {
  TerminalSheet* sheet = nullptr;
  std::string name;
};

struct Stage : Diagnostics {
  explicit Stage(Console& console_seam) : Diagnostics(console_seam) {}

  // The questions of the run, asked or answered.
  virtual Questions& Ask() = 0;
  // The picture on the screen is complete: the bell, and a wait for a key. Nothing while a
  // stage holds the rows until the picture is whole (scaling): it draws them later.
  virtual void ShowUntilKey() = 0;
  virtual PictureMemory& Memory() = 0;
  virtual const PictureMemory& Memory() const = 0;
};

// What a reader shows while it reads: the row counters, a line of text between them, and
// whether a key waiting asks it to stop (the console's, as the driver gives them).
class Progress {
 public:
  virtual ~Progress() = default;
  virtual void Write(std::string_view text) = 0;
  // The row counters and the word that ends them; where ShowsProgress is false they are
  // not made at all.
  virtual void WriteProgress(std::string_view text) = 0;
  virtual bool ShowsProgress() const = 0;
  // A key press is waiting (it is not consumed).
  virtual bool KeyWaiting() = 0;
};

// The files a reader reads beside its picture (an MSX screen's own palette file, the other
// page of an interlaced pair), which the driver finds and opens for it.
class SideFiles {
 public:
  virtual ~SideFiles() = default;
  // The name of the file of this name whatever the case of its letters, as the dialog
  // finds names; nullopt when there is none.
  virtual std::optional<std::string> FindIgnoringCase(const std::string& name) = 0;
  // Whether a file of exactly this name is there.
  virtual bool Exists(const std::string& name) = 0;
  // The file opened as a stream; the program ends (exit code 1) when it cannot be opened.
  virtual std::unique_ptr<InputStream> Open(const std::string& name) = 0;
};

struct Reading : virtual Stage {
  Reading(Console& console_seam, FileSystem& file_seam) : Stage(console_seam), input(file_seam, console_seam) {}

  InputStream input;
  PixelSink sink;
  // The frame of an animation that is read (--frame), counted from 1.
  int source_frame = 1;
  // Set when the picture is to be scaled: the size it will have for a given decoded size,
  // so that a decoder may decode it smaller at once.
  std::function<void(int width, int height, int& wanted_width, int& wanted_height)> wanted_size;

  // The largest picture a reader takes: a batch run's budget, nullptr for the dialog's
  // limits.
  virtual const PictureBudget* Budget() const = 0;
  // What transparent pixels are composed over.
  virtual BackgroundColour Background() const = 0;
  // The progress line, and the files beside the picture.
  virtual Progress& Tell() = 0;
  virtual SideFiles& Beside() = 0;
};

struct Writing : virtual Stage {
  Writing(Console& console_seam, FileSystem& file_seam, InputStream* source)
      : Stage(console_seam), output(file_seam, console_seam, source), files(file_seam), source_(source) {}

  OutputStream output;
  // A writer reads files too (a palette file it is given) and writes on the console.
  FileSystem& files;
  using Diagnostics::console;

  // The screen the screen writer draws on.
  virtual ScreenState& Screen() = 0;
  // A stage holds the picture's rows until it is whole (scaling) and draws them later:
  // until then a reader's end of the picture does not wait for a key.
  virtual void HoldRows(bool held) = 0;
  // The sheet the picture is placed on, in a run to the terminal.
  virtual SheetPlace Sheet() const { return {}; }

  // Closes the source file: a destination that cannot start ends the program.
  void CloseSource() {
    if (source_ != nullptr) source_->Close();
  }

 private:
  InputStream* source_;
};

// The screen's entries as a stage has them.
inline void LeaveGraphicsMode(Stage& stage) {
  stage.LeaveGraphics();
}
inline void ShowUntilKey(Stage& stage) {
  stage.ShowUntilKey();
}

// The limits a reader applies: in the dialog 1024 columns and `dialog_rows` rows, in a
// batch run the budget's.
inline SizeLimits ReadingLimits(const Reading& reading, int64_t dialog_rows = 32767) {
  return ReadingLimits(reading.Budget(), dialog_rows);
}

}  // namespace murv
