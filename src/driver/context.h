// What the program has once: the keyboard and text console, the files, the input and
// output streams, the error counter, the environment, the screen state and the pixel sink.
// Built in main (or by a test) and passed by reference. Readers and writers see only their
// part of it (formats/stage.h).
#pragma once

#include "driver/batch_answers.h"
#include "driver/run_questions.h"
#include "formats/stage.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "screen/graphics_mode.h"

namespace murv {

struct Context : Reading, Writing {
  Context(Console& console_seam, FileSystem& file_seam)
      : Stage(console_seam, file_seam), Reading(console_seam, file_seam),
        Writing(console_seam, file_seam, &input), screen(file_seam, environment), dialog_questions(*this),
        batch_questions(*this) {}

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
  const PictureBudget* Budget() const override { return batch != nullptr ? &batch->budget : nullptr; }
  BackgroundColour Background() const override {
    return batch != nullptr ? batch->geometry.background.value_or(BackgroundColour{}) : BackgroundColour{};
  }

 private:
  DialogQuestions dialog_questions;
  BatchQuestions batch_questions;
};

}  // namespace murv
