// The row loop every reader that hands rows over shares: the progress line, a key press
// that stops after the row, and the bell or "Klaar" at the end.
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
  // The progress line's first words, once, before the first row (sixel: "Working on sixel
  // line    ").
  std::string_view opening = "";
  std::string_view counter = "Bezig met rij: ";
  // The row's number right-aligned in this many places (0: as wide as it is).
  int number_width = 0;
  std::string_view finished = "\nKlaar\n";
  // A key stop ends the progress line with a line end of its own (the MSX screens).
  bool line_end_after_stop = false;
  // The carriage return comes after the key test, so a stopped row's line stays as it is
  // (Dynamic Publisher pages).
  bool return_after_key_test = false;
  // After a key stop, too, the end line comes (on the screen the wait for a key): the MSX
  // COPY form, the sixel bands.
  bool finished_after_stop = false;
  // The counter names the row to come, with its carriage return: before the first row,
  // and after each row before the key test (the MSX COPY form).
  bool count_ahead = false;
  // With count_ahead, also after the last row, and the key test with it. A reader may
  // clear it while the loop runs: the COPY form's rows past the end of the file end
  // without it.
  bool count_past_last = true;
};

// The counter and the row's number, made in place: a string of its length would be made on
// the heap for every row.
inline void WriteRowProgress(Progress& progress, int row,
                             std::string_view counter = RowLoopTexts{}.counter,
                             int number_width = 0, std::string_view after = "") {
  char text[48];
  char* at = text + std::min(counter.size(), size_t{16});
  counter.copy(text, static_cast<size_t>(at - text));
  char digits[12];
  const char* const digits_end = std::to_chars(digits, digits + sizeof digits, row).ptr;
  const int length = static_cast<int>(digits_end - digits);
  for (int pad = std::min(number_width, 12) - length; pad > 0; --pad) *at++ = ' ';
  at = std::copy(static_cast<const char*>(digits), digits_end, at);
  at = std::copy_n(after.data(), std::min(after.size(), size_t{4}), at);
  progress.WriteProgress(std::string_view(text, static_cast<size_t>(at - text)));
}

// The steps of the row loop, for a reader whose data drives its rows (the sixel bands):
// the progress line, the key test after a row, and the end. HandOverRows strings them
// together for the readers that know their rows' number.
class RowLoop {
 public:
  RowLoop(Reading& stage, DestinationKind destination, const RowLoopTexts& texts)
      : stage_(stage),
        progress_(stage.Tell()),
        texts_(texts),
        on_screen_(destination == DestinationKind::Screen),
        counters_(!on_screen_ && progress_.ShowsProgress()) {}

  // The opening words, and with count_ahead the first row's counter.
  void Begin() {
    if (counters_ && !texts_.opening.empty()) progress_.WriteProgress(texts_.opening);
    if (texts_.count_ahead) Count(1, "\r");
  }
  // The counter with the row's number, and what follows it on the line.
  void Count(int row, std::string_view after = "") {
    if (counters_) WriteRowProgress(progress_, row, texts_.counter, texts_.number_width, after);
  }
  void ReturnToLineStart() {
    if (counters_) progress_.WriteProgress("\r");
  }
  // Whether a key is waiting: it stops the loop after the row under way, and leaves the
  // graphics screen (once).
  bool KeyStops() {
    if (!progress_.KeyWaiting()) return false;
    if (!stopped_) {
      if (on_screen_) stage_.LeaveGraphics();
      if (texts_.line_end_after_stop) progress_.Write("\n");
    }
    stopped_ = true;
    return true;
  }
  bool Stopped() const { return stopped_; }
  // On the screen the bell and a wait for a key, off it the end line; after a key stop only
  // where the texts say so.
  void Finish() {
    if (stopped_ && !texts_.finished_after_stop) return;
    if (on_screen_) {
      stage_.ShowUntilKey();
    } else {
      progress_.WriteProgress(texts_.finished);
    }
  }

 private:
  Reading& stage_;
  Progress& progress_;
  const RowLoopTexts& texts_;
  const bool on_screen_;
  const bool counters_;
  bool stopped_ = false;
};

// Rows 1 to `height`: `make_row(row)` runs while the progress line shows the row's number,
// `hand_row(row)` once it is ended with a carriage return, so that what either writes lands
// where it always has. Off the screen a progress line a row and "Klaar" at the end; on the
// screen the bell and a wait for a key. A key pressed stops after the row (and leaves the
// graphics screen).
template <typename MakeRow, typename HandRow>
void HandOverRows(Reading& stage, int height, DestinationKind destination, MakeRow make_row,
                  HandRow hand_row, const RowLoopTexts& texts = {}) {
  RowLoop loop(stage, destination, texts);
  loop.Begin();
  for (int row = 1; row <= height; ++row) {
    if (texts.count_ahead) {
      make_row(row);
      hand_row(row);
      if (row == height && !texts.count_past_last) break;
      loop.Count(row + 1, "\r");
      if (loop.KeyStops()) break;
      continue;
    }
    loop.Count(row);
    make_row(row);
    if (!texts.return_after_key_test) loop.ReturnToLineStart();
    hand_row(row);
    if (loop.KeyStops()) break;
    if (texts.return_after_key_test) loop.ReturnToLineStart();
  }
  loop.Finish();
}

}  // namespace murv
