// The boundary to giflib: a GIF in memory to a whole picture. giflib reports by return
// value; its state lives between open and close in this file only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/colour/whole_picture.h"

namespace murv {

// The first frame of the file on its logical screen, with its own colour map or the
// global one. Its transparent colour (from the graphic control block before it) becomes
// colour 0, black, and the colour that was 0 takes its number; the screen around the
// picture is the transparent colour, or the background colour when there is none.
// A later frame asked for is the screen as it shows then, as RGBA: the frames before it
// drawn in turn, each disposed of as its control block says. The frames after the one
// decoded are counted without decoding them.
DecodeStatus DecodeGifBytes(const uint8_t* bytes, size_t size, WholePicture& picture,
                            std::string& reason);

// The version of giflib the program was built with, for --version.
std::string GifLibraryVersion();

}  // namespace murv
