#include "screen/graphics_mode.h"

#include "driver/context.h"

namespace murv {

void ShowUntilKey(Context& context) {
  if (context.screen.rows_held) return;
  context.console.Write("\a\n");
  context.console.WaitForKey();
}

void LeaveGraphicsMode(Context& context) {
  ScreenState& screen = context.screen;
  if (!screen.graphics_active) return;
  screen.graphics_active = false;
  screen.graphics.CloseGraph();
  if (screen.close_graphics) screen.close_graphics();
}

}  // namespace murv
