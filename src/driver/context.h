// What the program has once: the keyboard and text console, the files, the input and
// output streams, the error counter, the environment, the screen state and the pixel sink.
// Built in main (or by a test) and passed by reference. Readers and writers see only their
// part of it (formats/stage.h).
#pragma once

#include "driver/batch_answers.h"
#include "driver/run_questions.h"
#include "formats/colour/picture_memory.h"
#include "formats/stage.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "screen/graphics_mode.h"

namespace murv {

// The console and the files as a reader has them: its progress line, the files beside its
// picture.
class ConsoleProgress final : public Progress {
 public:
  explicit ConsoleProgress(Console& console) : console_(console) {}
  void Write(std::string_view text) override { console_.Write(text); }
  void WriteProgress(std::string_view text) override { console_.WriteProgress(text); }
  bool ShowsProgress() const override { return console_.ShowsProgress(); }
  bool KeyWaiting() override { return console_.KeyWaiting(); }

 private:
  Console& console_;
};

class FilesBeside final : public SideFiles {
 public:
  FilesBeside(FileSystem& files, Console& console) : files_(files), console_(console) {}
  std::optional<std::string> FindIgnoringCase(const std::string& name) override {
    return files_.FindIgnoringCase(name);
  }
  bool Exists(const std::string& name) override { return files_.Locate(name).has_value(); }
  std::unique_ptr<InputStream> Open(const std::string& name) override {
    auto stream = std::make_unique<InputStream>(files_, console_);
    stream->Open(name);
    return stream;
  }

 private:
  FileSystem& files_;
  Console& console_;
};

struct Context : Reading, Writing {
  Context(Console& console_seam, FileSystem& file_seam)
      : Stage(console_seam), Reading(console_seam, file_seam), Writing(console_seam, file_seam, &input),
        screen(file_seam, environment), dialog_questions(*this), batch_questions(*this), progress(console_seam),
        files_beside(file_seam, console_seam) {}

  using Diagnostics::console;
  // The picture the analysis pass decoded, and the colours it was reduced to.
  PictureMemory picture_memory;
  // Empty unless set: main reads the process environment, tests set their own.
  Environment environment;
  ScreenState screen;
  // Set in a batch run: the questions take their answers from here.
  const BatchAnswers* batch = nullptr;

  void LeaveGraphics() override { LeaveGraphicsMode(screen); }
  void ShowUntilKey() override { murv::ShowUntilKey(console, screen); }
  ScreenState& Screen() override { return screen; }
  void HoldRows(bool held) override { screen.rows_held = held; }
  SheetPlace Sheet() const override {
    if (batch == nullptr) return {};
    return {batch->terminal_sheet.get(), batch->shown_name};
  }
  Questions& Ask() override {
    if (batch != nullptr) return batch_questions;
    return dialog_questions;
  }
  PictureMemory& Memory() override { return picture_memory; }
  const PictureMemory& Memory() const override { return picture_memory; }
  Progress& Tell() override { return progress; }
  SideFiles& Beside() override { return files_beside; }
  const PictureBudget* Budget() const override { return batch != nullptr ? &batch->budget : nullptr; }
  BackgroundColour Background() const override {
    return batch != nullptr ? batch->geometry.background.value_or(BackgroundColour{}) : BackgroundColour{};
  }

 private:
  DialogQuestions dialog_questions;
  BatchQuestions batch_questions;
  ConsoleProgress progress;
  FilesBeside files_beside;
};

}  // namespace murv
