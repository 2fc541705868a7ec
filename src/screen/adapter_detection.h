// At start: which graphics adapter the machine has, the two display modes the screen writer
// may open, and where their driver files are. Tells the user what it found.
#pragma once

#include "platform/console.h"
#include "screen/graphics_mode.h"

namespace murv {

// Fills screen.setup and writes its lines to the console.
void DetectAdapter(Console& console, ScreenState& screen);

}  // namespace murv
