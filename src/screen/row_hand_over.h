// The row loop every reader that hands rows over one by one shares: the progress line,
// a key press that stops after the row, and the bell or "Klaar" at the end.
#pragma once

#include <charconv>
#include <string_view>

#include "picture/picture_records.h"
#include "platform/console.h"
#include "screen/graphics_mode.h"

namespace murv {

// "Bezig met rij: N", made in place: a string of its length would be made on the heap for
// every row.
inline void WriteRowProgress(Console& console, int row) {
  constexpr std::string_view Progress = "Bezig met rij: ";
  char text[Progress.size() + 12];
  Progress.copy(text, Progress.size());
  const char* const end = std::to_chars(text + Progress.size(), text + sizeof text, row).ptr;
  console.WriteProgress(std::string_view(text, static_cast<size_t>(end - text)));
}

// Rows 1 to `height`: `make_row(row)` runs while the progress line shows the row's number,
// `hand_row(row)` once it is ended with a carriage return, so that what either writes lands
// where it always has. Off the screen a progress line a row and "Klaar" at the end; on the
// screen the bell and a wait for a key. A key pressed stops after the row (and leaves the
// graphics screen).
template <typename MakeRow, typename HandRow>
void HandOverRows(Console& console, ScreenState& screen, int height, DestinationKind destination,
                  MakeRow make_row, HandRow hand_row) {
  const bool on_screen = destination == DestinationKind::Screen;
  for (int row = 1; row <= height; ++row) {
    if (!on_screen) WriteRowProgress(console, row);
    make_row(row);
    if (!on_screen) console.WriteProgress("\r");
    hand_row(row);
    if (console.KeyWaiting()) {
      if (on_screen) LeaveGraphicsMode(screen);
      return;
    }
  }
  if (on_screen) {
    ShowUntilKey(console, screen);
  } else {
    console.WriteProgress("\nKlaar\n");
  }
}

}  // namespace murv
