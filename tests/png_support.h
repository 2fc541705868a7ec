// Reading the PNG snapshots of the screen back, for pixel-by-pixel comparison.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/emulated_vga.h"

namespace murv::testing {

struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;
  Rgb At(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + x]; }
};

// Any PNG as 8-bit RGB; nothing when the file is not a readable PNG.
std::optional<RgbPicture> ReadPng(const std::string& path);

}  // namespace murv::testing
