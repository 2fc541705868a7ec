// Whether the graphics screen is on, and the way back to the text screen.
#pragma once

#include <functional>

namespace murv {

struct Context;

// The screen subsystem's part of the program context.
struct ScreenState {
  bool graphics_active = false;
  // Ends graphics mode (CloseGraph); set by whoever started it.
  std::function<void()> close_graphics;
};

// Back to the text screen; does nothing when no graphics mode is active.
void LeaveGraphicsMode(Context& context);

}  // namespace murv
