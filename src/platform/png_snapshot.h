// Writes the displayed picture as a PNG file: one palette index a pixel, the palette the
// displayed colour of each pixel value.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/emulated_vga.h"

namespace murv {

// false when the file cannot be written.
bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& values,
              const std::array<Rgb, 256>& colours);

}  // namespace murv
