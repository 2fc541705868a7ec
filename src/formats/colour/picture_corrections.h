// What a file says about how its pixels are meant, applied once a library has decoded them:
// the EXIF orientation of a photo (libexif) and an ICC colour profile (lcms2, to sRGB).
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/colour/whole_picture.h"

namespace murv {

// The orientation an EXIF block (the APP1 marker's data, from "Exif\0\0" on) gives: 1 to 8
// as the tag counts them, 1 (as stored) when there is none or it cannot be read.
int ExifOrientation(const uint8_t* data, size_t size);

// Whether orientation `orientation` turns the picture a quarter: its width and height swap.
inline bool SwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// Turns and mirrors the decoded picture so that it stands as `orientation` says it was
// taken (2 mirrored, 3 turned half, 4 upside down mirrored, 5 to 8 the quarter turns).
void ApplyOrientation(WholePicture& picture, int orientation);

// Converts the picture's red, green and blue (four bytes a pixel) from the colours of the
// ICC profile to sRGB; an indexed picture's palette likewise. A profile lcms2 cannot take,
// or one of another colour space than RGB, leaves the picture as it is.
void ConvertToSrgb(const uint8_t* profile, size_t size, WholePicture& picture);

}  // namespace murv
