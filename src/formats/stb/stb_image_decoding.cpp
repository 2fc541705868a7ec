#include "formats/stb/stb_image_decoding.h"

#include <algorithm>
#include <cstdint>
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

// The file for stb_image's callbacks. stb_image takes the end of its data as zero bytes;
// here a decoder that asks for more than the file holds is noted, so that a file cut short
// is broken, not a picture with a black end.
struct StbSource {
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  size_t position = 0;
  bool read_past_end = false;
};

extern "C" int ReadStbSource(void* user, char* data, int length) {
  StbSource* source = static_cast<StbSource*>(user);
  const size_t count = std::min(static_cast<size_t>(std::max(length, 0)), source->size - source->position);
  if (count == 0) source->read_past_end = true;
  std::memcpy(data, source->bytes + source->position, count);
  source->position += count;
  return static_cast<int>(count);
}

extern "C" void SkipStbSource(void* user, int count) {
  StbSource* source = static_cast<StbSource*>(user);
  // A skip backwards (the decoders' way of going back) is at most to the start.
  if (count < 0) {
    source->position -= std::min(source->position, static_cast<size_t>(-static_cast<int64_t>(count)));
    return;
  }
  if (static_cast<size_t>(count) > source->size - source->position) source->read_past_end = true;
  source->position += std::min(static_cast<size_t>(count), source->size - source->position);
}

extern "C" int StbSourceAtEnd(void* user) {
  const StbSource* source = static_cast<const StbSource*>(user);
  return source->position >= source->size ? 1 : 0;
}

constexpr stbi_io_callbacks StbCallbacks{ReadStbSource, SkipStbSource, StbSourceAtEnd};

DecodeStatus Decode(const uint8_t* bytes, size_t size, WholePicture& picture, std::string& reason) {
  picture.indexed = false;
  picture.palette.clear();
  int width = 0;
  int height = 0;
  int components = 0;
  StbSource source{bytes, size};
  if (!stbi_info_from_callbacks(&StbCallbacks, &source, &width, &height, &components)) {
    return Broken(reason);
  }
  if (width <= 0 || height <= 0) {
    reason = "picture without size";
    return DecodeStatus::Broken;
  }
  const DecodeStatus claimed = ClaimedSize(picture, width, height);
  if (claimed != DecodeStatus::Done) return claimed;
  source = StbSource{bytes, size};
  std::unique_ptr<stbi_uc, PixelsDeleter> pixels(
      stbi_load_from_callbacks(&StbCallbacks, &source, &width, &height, &components, 4));
  if (pixels == nullptr) return Broken(reason);
  if (source.read_past_end) {
    reason = "file ends too soon";
    return DecodeStatus::Broken;
  }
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
