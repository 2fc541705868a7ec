// The row loop every reader that hands rows over one by one shares: the progress line,
// a key press that stops after the row, and the bell or "Klaar" at the end.
#pragma once

#include <algorithm>
#include <charconv>
#include <string_view>

#include "formats/stage.h"
#include "picture/picture_records.h"

namespace murv {

// What a reader's row loop says, where the formats have always said it differently: the
// words before the row's number, the line at the end, and how a key stop leaves the
// progress line.
struct RowLoopTexts {
  std::string_view counter = "Bezig met rij: ";
  std::string_view finished = "\nKlaar\n";
  // A key stop ends the progress line with a line end of its own (the MSX screens).
  bool line_end_after_stop = false;
  // The carriage return comes after the key test, so a stopped row's line stays as it is
  // (Dynamic Publisher pages).
  bool return_after_key_test = false;
};

// The counter and the row's number, made in place: a string of its length would be made on
// the heap for every row.
inline void WriteRowProgress(Progress& progress, int row, std::string_view counter = RowLoopTexts{}.counter) {
  char text[32];
  const size_t length = std::min(counter.size(), sizeof text - 12);
  counter.copy(text, length);
  const char* const end = std::to_chars(text + length, text + sizeof text, row).ptr;
  progress.WriteProgress(std::string_view(text, static_cast<size_t>(end - text)));
}

// Rows 1 to `height`: `make_row(row)` runs while the progress line shows the row's number,
// `hand_row(row)` once it is ended with a carriage return, so that what either writes lands
// where it always has. Off the screen a progress line a row and "Klaar" at the end; on the
// screen the bell and a wait for a key. A key pressed stops after the row (and leaves the
// graphics screen).
template <typename MakeRow, typename HandRow>
void HandOverRows(Reading& stage, int height, DestinationKind destination, MakeRow make_row,
                  HandRow hand_row, const RowLoopTexts& texts = {}) {
  const bool on_screen = destination == DestinationKind::Screen;
  Progress& progress = stage.Tell();
  const bool counters = !on_screen && progress.ShowsProgress();
  for (int row = 1; row <= height; ++row) {
    if (counters) WriteRowProgress(progress, row, texts.counter);
    make_row(row);
    if (counters && !texts.return_after_key_test) progress.WriteProgress("\r");
    hand_row(row);
    if (progress.KeyWaiting()) {
      if (on_screen) stage.LeaveGraphics();
      if (texts.line_end_after_stop) progress.Write("\n");
      return;
    }
    if (counters && texts.return_after_key_test) progress.WriteProgress("\r");
  }
  if (on_screen) {
    stage.ShowUntilKey();
  } else {
    progress.WriteProgress(texts.finished);
  }
}

}  // namespace murv
