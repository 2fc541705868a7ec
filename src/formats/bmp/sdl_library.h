// SDL2's BMP decoder, the one well-kept library of Debian's that reads run-length coded
// BMPs (RLE8, RLE4), from the shared library loaded the first time such a file is read:
// SDL2 brings some fifty libraries of sound and video with it, which no other picture
// should cost a start (platform/shared_library.h).
#pragma once

#include <SDL2/SDL_error.h>
#include <SDL2/SDL_rwops.h>
#include <SDL2/SDL_surface.h>

#include <string>

namespace murv {

struct SdlLibrary {
#define MURV_SDL_FUNCTION(name) decltype(&::name) name = nullptr;
#include "formats/bmp/sdl_functions.inc"
#undef MURV_SDL_FUNCTION
};

// The functions, every one found; nullptr when the library or one of them is missing.
const SdlLibrary* LoadSdlLibrary();

// The version of SDL2 the program was built for, for --version.
std::string SdlLibraryVersion();

}  // namespace murv
