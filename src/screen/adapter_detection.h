// At start: which graphics adapter the machine has, the two display modes the screen writer
// may open, and where their driver files are. Tells the user what it found.
#pragma once

namespace murv {

struct Context;

// Fills context.screen.setup and writes its lines to the console.
void DetectAdapter(Context& context);

}  // namespace murv
