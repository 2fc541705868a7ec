#include "screen/graphics_mode.h"

namespace murv {

void ShowUntilKey(Console& console, const ScreenState& screen) {
  if (screen.rows_held) return;
  console.Write("\a\n");
  console.WaitForKey();
}

void LeaveGraphicsMode(ScreenState& screen) {
  if (!screen.graphics_active) return;
  screen.graphics_active = false;
  screen.graphics.CloseGraph();
  if (screen.close_graphics) screen.close_graphics();
}

}  // namespace murv
