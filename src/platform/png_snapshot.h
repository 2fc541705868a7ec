// Writes the displayed picture as a PNG file: one palette index a pixel, the palette the
// displayed colour of each pixel value. And the PNG a terminal is sent (kitty's and iTerm2's
// pictures are PNG files), through the same boundary to libpng.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/emulated_vga.h"

namespace murv {

// false when the file cannot be written. `values`: one byte a pixel, row by row.
bool WritePng(const std::string& path, int width, int height, const uint8_t* values,
              const std::array<Rgb, 256>& colours);
// The same picture from the four planes of planar memory, a row `width` / 8 bytes (a width
// that is a multiple of 8); each pixel's value has the bit of plane p as its bit p.
bool WritePlanarPng(const std::string& path, int width, int height, const std::array<const uint8_t*, 4>& planes,
                    const std::array<Rgb, 256>& colours);
// An 8-bit RGB PNG of `width` x `height` pixels, row by row, in memory; empty when it could
// not be made. With `alpha` (a byte a pixel, 0 transparent) an RGBA PNG.
std::string EncodeRgbPng(int width, int height, const Rgb* pixels, const uint8_t* alpha = nullptr);

}  // namespace murv
