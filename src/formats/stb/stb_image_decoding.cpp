#include "formats/stb/stb_image_decoding.h"

#include <climits>
#include <cstring>
#include <memory>

#include "formats/stb/stb_image_options.h"

namespace murv {

namespace {

struct PixelsDeleter {
  void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

DecodeStatus Broken(std::string& reason) {
  const char* text = stbi_failure_reason();
  reason = text != nullptr ? text : "unknown error";
  return DecodeStatus::Broken;
}

DecodeStatus Decode(const uint8_t* bytes, size_t size, WholePicture& picture, std::string& reason) {
  picture.indexed = false;
  picture.palette.clear();
  if (size > static_cast<size_t>(INT_MAX)) {
    reason = "file too large";
    return DecodeStatus::Broken;
  }
  const int length = static_cast<int>(size);
  int width = 0;
  int height = 0;
  int components = 0;
  if (!stbi_info_from_memory(bytes, length, &width, &height, &components)) return Broken(reason);
  if (width <= 0 || height <= 0) {
    reason = "picture without size";
    return DecodeStatus::Broken;
  }
  const DecodeStatus claimed = ClaimedSize(picture, width, height);
  if (claimed != DecodeStatus::Done) return claimed;
  std::unique_ptr<stbi_uc, PixelsDeleter> pixels(
      stbi_load_from_memory(bytes, length, &width, &height, &components, 4));
  if (pixels == nullptr) return Broken(reason);
  // The decoder reads the header again; it must come to the same size.
  if (width <= 0 || height <= 0 || !Within(picture.limits, width, height)) {
    reason = "picture size changed";
    return DecodeStatus::Broken;
  }
  picture.width = width;
  picture.height = height;
  picture.pixels.assign(pixels.get(), pixels.get() + 4 * static_cast<size_t>(width) * height);
  return DecodeStatus::Done;
}

}  // namespace

DecodeStatus DecodeStbImageBytes(const uint8_t* bytes, size_t size, WholePicture& picture,
                                 std::string& reason) {
  return CatchingOutOfMemory([&] { return Decode(bytes, size, picture, reason); });
}

}  // namespace murv
