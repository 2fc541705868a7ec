// Resampling a picture to another size: the one scaler of the program. Colours go through
// stb_image_resize (Debian's libstb-dev) in linear light, with alpha weighting; colour
// numbers and pixel art go by nearest neighbour, which only picks source pixels.
#pragma once

#include <cstdint>

namespace murv {

// The kernels the command line offers: nearest neighbour, and stb_image_resize's box,
// triangle (linear), cubic B-spline, Mitchell-Netravali (B = C = 1/3) and Catmull-Rom.
enum class ResampleKernel : uint8_t { Automatic, Nearest, Box, Linear, Cubic, Mitchell, CatmullRom };

// Four bytes a pixel (red, green, blue, alpha; sRGB), rows without padding, resampled to
// `target_width` x `target_height` in linear light. False when memory runs out.
bool ResampleRgba(const uint8_t* source, int source_width, int source_height, uint8_t* target,
                  int target_width, int target_height, ResampleKernel kernel);

// The same for three bytes a pixel (red, green, blue), a picture without transparency.
bool ResampleRgb(const uint8_t* source, int source_width, int source_height, uint8_t* target,
                 int target_width, int target_height, ResampleKernel kernel);

// `bytes_per_pixel` bytes a pixel, each target pixel the source pixel its centre falls in.
void ResampleNearest(const uint8_t* source, int source_width, int source_height,
                     int bytes_per_pixel, uint8_t* target, int target_width, int target_height);

}  // namespace murv
