// The terminal presenter's pictures made by the program's own stages: the screen scaled by
// the geometry stage's scaler, its colours brought to the terminal's registers by the
// colour reduction, and the sixel image written by the sixel writer.
#pragma once

#include <memory>

#include "platform/console.h"
#include "platform/terminal_image.h"

namespace murv {

// `console` is only named by the output stream the images are written to; nothing is
// written to it.
std::unique_ptr<TerminalImageCoder> MakeTerminalImageCoder(Console& console);

}  // namespace murv
