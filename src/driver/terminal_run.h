// A batch run to the TERM destination: the sheet its pictures are placed on, laid out from
// the terminal's answers, the window's size, --cells and --grid; and each picture's box.
#pragma once

#include "driver/command_line.h"
#include "platform/console.h"

namespace murv {

// Gives the run its sheet.
void PrepareTerminalRun(Console& console, CommandLine& line);

// The box a picture of the run is fitted into, in pixels: the sheet's, unless --size gives
// one. Once the picture's size is known, only the side that binds is given (the other
// follows from its shape), so that the picture takes the room it needs and no more.
void FitToSheet(const BatchAnswers& answers, const PictureInfo* picture, GeometryRequest& geometry);

}  // namespace murv
