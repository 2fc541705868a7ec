// Writes the displayed picture as an 8-bit RGB PNG file.
#pragma once

#include <string>
#include <vector>

#include "platform/emulated_vga.h"

namespace murv {

// false when the file cannot be written.
bool WritePng(const std::string& path, int width, int height, const std::vector<Rgb>& pixels);

}  // namespace murv
