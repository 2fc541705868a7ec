#include "formats/bmp/sdl_library.h"

#include <SDL2/SDL_version.h>

#include "platform/shared_library.h"

namespace murv {

namespace {

SdlLibrary Load() {
  SdlLibrary library;
  void* handle = OpenSharedLibrary("libSDL2-2.0.so.0");
  if (handle == nullptr) return library;
  bool complete = true;
#define MURV_SDL_FUNCTION(name)                                                            \
  library.name = reinterpret_cast<decltype(&::name)>(SharedLibrarySymbol(handle, #name)); \
  complete = complete && library.name != nullptr;
#include "formats/bmp/sdl_functions.inc"
#undef MURV_SDL_FUNCTION
  if (!complete) return SdlLibrary{};
  return library;
}

}  // namespace

const SdlLibrary* LoadSdlLibrary() {
  static const SdlLibrary library = Load();
  return library.SDL_LoadBMP_RW != nullptr ? &library : nullptr;
}

std::string SdlLibraryVersion() {
  return "SDL2 " + std::to_string(SDL_MAJOR_VERSION) + "." + std::to_string(SDL_MINOR_VERSION) + "." +
         std::to_string(SDL_PATCHLEVEL) + " (geladen wanneer nodig, voor run-length BMP)";
}

}  // namespace murv
