#pragma once

#include "picture/picture_records.h"
#include "platform/console.h"

namespace murv {

// What the analysis pass learned. An invalid background parameter P2 becomes 0.
void PrintPictureReport(Console& console, PictureInfo& picture);

}  // namespace murv
