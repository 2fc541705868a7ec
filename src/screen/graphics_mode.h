// The screen subsystem's part of the program context, and the way back to the text screen.
#pragma once

#include <functional>

#include "platform/console.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/graph.h"
#include "screen/display_setup.h"

namespace murv {

struct ScreenState {
  ScreenState(FileSystem& file_seam, const Environment& environment_seam)
      : files(file_seam), environment(environment_seam), graphics(file_seam, environment_seam) {}

  // Where the adapter detection looks for the display driver files.
  FileSystem& files;
  const Environment& environment;

  DisplaySetup setup;  // written once by the adapter detection
  GraphicsLibrary graphics;
  bool graphics_active = false;
  // A stage holds the picture's rows until it is whole (scaling) and draws them later.
  bool rows_held = false;
  // Called after CloseGraph when graphics mode ends, when set (tests watch it here).
  std::function<void()> close_graphics;
};

// Back to the text screen (CloseGraph); does nothing when no graphics mode is active.
void LeaveGraphicsMode(ScreenState& screen);

// The picture on the screen is complete: the bell, and a wait for a key. Nothing while a
// stage holds the rows until the picture is whole (scaling): it draws them later, and
// waits itself.
void ShowUntilKey(Console& console, const ScreenState& screen);

}  // namespace murv
