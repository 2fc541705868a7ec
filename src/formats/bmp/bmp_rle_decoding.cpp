#include "formats/bmp/bmp_rle_decoding.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "formats/bmp/sdl_library.h"

namespace murv {

namespace {

uint32_t Little32(const uint8_t* bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t{bytes[3]} << 24;
}
uint32_t Little16(const uint8_t* bytes) { return bytes[0] | bytes[1] << 8; }

// What runs can give: 255 pixels from two bytes. The end of a line, a jump and the end of
// the picture leave pixels out altogether, which a few files use for wide empty areas;
// twice what runs reach allows for them.
constexpr int64_t RlePixelsPerByte = 256;

DecodeStatus Broken(std::string& reason, std::string text) {
  reason = std::move(text);
  return DecodeStatus::Broken;
}

DecodeStatus Decode(const uint8_t* bytes, size_t size, WholePicture& picture, std::string& reason) {
  picture.indexed = true;
  picture.palette.clear();
  picture.palette_alpha.clear();
  // The caller has seen "BM", an info header of 40 bytes or more and the whole of it.
  const uint32_t compression = Little32(bytes + 30);
  const uint32_t bits = Little16(bytes + 28);
  if ((compression == 1 && bits != 8) || (compression == 2 && bits != 4)) {
    return Broken(reason, "RLE" + std::string(compression == 1 ? "8" : "4") + " with " + std::to_string(bits) +
                              " bits a pixel");
  }
  const auto width = static_cast<int32_t>(Little32(bytes + 18));
  const auto height = static_cast<int32_t>(Little32(bytes + 22));
  if (height < 0) return Broken(reason, "run-length coded BMP stored from the top down");
  if (width <= 0 || height == 0) return Broken(reason, "picture without size");
  if (size > INT32_MAX) return Broken(reason, "file too large");
  const uint32_t offset = Little32(bytes + 10);
  if (offset >= size) return Broken(reason, "file ends too soon");
  const DecodeStatus claimed = ClaimedSize(picture, width, height);
  if (claimed != DecodeStatus::Done) return claimed;
  if (!ClaimFitsFile(width, height, size - offset, RlePixelsPerByte)) {
    return Broken(reason, ClaimBeyondFile(width, height, size - offset));
  }

  const SdlLibrary* sdl = LoadSdlLibrary();
  if (sdl == nullptr) return Broken(reason, "run-length coded BMP needs SDL2 (libSDL2-2.0.so.0), which is not here");
  sdl->SDL_ClearError();
  SDL_RWops* stream = sdl->SDL_RWFromConstMem(bytes, static_cast<int>(size));
  if (stream == nullptr) return Broken(reason, sdl->SDL_GetError());
  const auto free_surface = [sdl](SDL_Surface* surface) { sdl->SDL_FreeSurface(surface); };
  // The stream is closed by the decoder (its second argument).
  std::unique_ptr<SDL_Surface, decltype(free_surface)> surface(sdl->SDL_LoadBMP_RW(stream, 1), free_surface);
  if (!surface) return Broken(reason, sdl->SDL_GetError());
  const SDL_PixelFormat* format = surface->format;
  // The decoder reads the header again; it must come to the same picture of colour numbers.
  if (surface->w != width || surface->h != height || format == nullptr || format->BytesPerPixel != 1 ||
      format->palette == nullptr || surface->pixels == nullptr) {
    return Broken(reason, "picture size changed");
  }
  for (int index = 0; index < format->palette->ncolors && index < 256; ++index) {
    const SDL_Color& colour = format->palette->colors[index];
    picture.palette.push_back({colour.r, colour.g, colour.b});
  }
  picture.width = width;
  picture.height = height;
  picture.pixels.resize(static_cast<size_t>(width) * height);
  const auto* rows = static_cast<const uint8_t*>(surface->pixels);
  for (int row = 0; row < height; ++row) {
    const uint8_t* from = rows + static_cast<size_t>(row) * surface->pitch;
    std::copy(from, from + width, picture.pixels.begin() + static_cast<size_t>(row) * width);
  }
  return DecodeStatus::Done;
}

}  // namespace

DecodeStatus DecodeRleBmpBytes(const uint8_t* bytes, size_t size, WholePicture& picture,
                               std::string& reason) {
  return CatchingOutOfMemory([&] { return Decode(bytes, size, picture, reason); });
}

}  // namespace murv
