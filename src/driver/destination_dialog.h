#pragma once

#include "driver/picture_records.h"
#include "platform/console.h"

namespace murv {

// Asks destination, region and the options that apply, filling settings; "EINDE", an
// empty answer or ESC ends the program with exit code 0.
void RunDestinationDialog(Console& console, const PictureInfo& picture, OutputSettings& settings);

}  // namespace murv
