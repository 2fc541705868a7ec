// What the stages of the road receive in place of the whole program: a reader a `Reading`
// (its input stream, the settings of the run it reads by and the pixel sink it hands its
// rows to), a writer a `Writing` (the output file, and the screen for the screen writer);
// both a `Stage`: the console and the error counter, the files, the memory of the last
// picture, the questions of the run, and the two things a picture on the screen asks of
// it (back to the text screen, the wait for a key). The driver's Context is all of them at
// once.
#pragma once

#include <functional>
#include <string>

#include "console/errors.h"
#include "console/size_check.h"
#include "formats/colour/whole_picture.h"
#include "formats/geometry/geometry_plan.h"
#include "formats/questions.h"
#include "picture/picture_budget.h"
#include "picture/pixel_sink.h"
#include "platform/files.h"
#include "streams/input_stream.h"
#include "streams/output_stream.h"

namespace murv {

// The screen writer's screen (screen/graphics_mode.h); no reader sees it.
struct ScreenState;
// The contact sheet of a run to the terminal (platform/terminal_sheet.h).
class TerminalSheet;

// Where a picture shown among the terminal's lines goes: the run's sheet, and the name
// shown under the picture there. No sheet outside such a run.
struct SheetPlace {
  TerminalSheet* sheet = nullptr;
  std::string name;
};

struct Stage : Diagnostics {
  Stage(Console& console_seam, FileSystem& file_seam) : Diagnostics(console_seam), files(file_seam) {}

  FileSystem& files;
  // The picture the analysis pass decoded, and the colours it was reduced to.
  PictureMemory picture_memory;

  // The questions of the run, asked or answered.
  virtual Questions& Ask() = 0;
  // The picture on the screen is complete: the bell, and a wait for a key. Nothing while a
  // stage holds the rows until the picture is whole (scaling): it draws them later.
  virtual void ShowUntilKey() = 0;
};

struct Reading : virtual Stage {
  Reading(Console& console_seam, FileSystem& file_seam)
      : Stage(console_seam, file_seam), input(file_seam, console_seam) {}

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
};

struct Writing : virtual Stage {
  Writing(Console& console_seam, FileSystem& file_seam, InputStream* source)
      : Stage(console_seam, file_seam), output(file_seam, console_seam, source), source_(source) {}

  OutputStream output;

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
