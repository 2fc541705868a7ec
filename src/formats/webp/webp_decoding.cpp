#include "formats/webp/webp_decoding.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <memory>
#include <cstdint>
#include <string>

namespace murv {

namespace {

struct WebpDeleter {
  void operator()(uint8_t* pixels) const { WebPFree(pixels); }
};

class AnimationOwner {
 public:
  explicit AnimationOwner(WebPAnimDecoder* decoder) : decoder_(decoder) {}
  ~AnimationOwner() { WebPAnimDecoderDelete(decoder_); }

 private:
  WebPAnimDecoder* decoder_;
};

// The size a file claims, against the limits the picture was given.
DecodeStatus CheckSize(WholePicture& picture, int64_t width, int64_t height, std::string& reason) {
  if (width <= 0 || height <= 0) {
    reason = "picture without size";
    return DecodeStatus::Broken;
  }
  return ClaimedSize(picture, width, height);
}

DecodeStatus DecodeStill(const uint8_t* bytes, size_t size, const WebPBitstreamFeatures& features,
                         WholePicture& picture, std::string& reason) {
  if (picture.frame > 1) return DecodeStatus::NoSuchFrame;
  const DecodeStatus size_status = CheckSize(picture, features.width, features.height, reason);
  if (size_status != DecodeStatus::Done) return size_status;
  // libwebp sets the picture's memory aside itself and touches it only as rows come: a
  // header claiming far more than the data holds costs nothing before decoding fails.
  int width = 0;
  int height = 0;
  uint8_t* decoded = WebPDecodeRGBA(bytes, size, &width, &height);
  if (decoded == nullptr) {
    reason = "picture data broken or cut short";
    return DecodeStatus::Broken;
  }
  std::unique_ptr<uint8_t, WebpDeleter> owner(decoded);
  if (width != features.width || height != features.height) {
    reason = "picture size changed";
    return DecodeStatus::Broken;
  }
  picture.width = width;
  picture.height = height;
  picture.pixels.assign(decoded, decoded + 4 * static_cast<size_t>(width) * static_cast<size_t>(height));
  return DecodeStatus::Done;
}

// Whether the frames of an animation draw enough of its canvas: the decoder sets the
// whole canvas aside and fills what no frame draws with the background, so a file of a few
// frames of 12 x 9 pixels would make a canvas of 70 million. A canvas up to 64 times what
// its frames cover, and any of at most a million pixels, is a picture.
bool FramesCoverCanvas(const WebPData& data, uint64_t canvas_pixels) {
  constexpr uint64_t SmallPicture = uint64_t{1} << 20;
  if (canvas_pixels <= SmallPicture) return true;
  std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)> demuxer(WebPDemux(&data), WebPDemuxDelete);
  if (demuxer == nullptr) return true;  // the decoder finds what is wrong
  uint64_t covered = 0;
  WebPIterator frame;
  if (WebPDemuxGetFrame(demuxer.get(), 1, &frame)) {
    do {
      covered += static_cast<uint64_t>(frame.width) * static_cast<uint64_t>(frame.height);
    } while (covered * 64 < canvas_pixels && WebPDemuxNextFrame(&frame));
    WebPDemuxReleaseIterator(&frame);
  }
  return covered * 64 >= canvas_pixels;
}

DecodeStatus DecodeAnimation(const uint8_t* bytes, size_t size, WholePicture& picture,
                             std::string& reason) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return DecodeStatus::OutOfMemory;
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData data{bytes, size};
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  if (decoder == nullptr) {
    reason = "animation broken or cut short";
    return DecodeStatus::Broken;
  }
  AnimationOwner owner(decoder);
  WebPAnimInfo info{};
  if (!WebPAnimDecoderGetInfo(decoder, &info)) {
    reason = "animation broken";
    return DecodeStatus::Broken;
  }
  picture.frame_count = static_cast<int>(std::min<uint32_t>(info.frame_count, 1u << 30));
  if (picture.frame > picture.frame_count) return DecodeStatus::NoSuchFrame;
  const DecodeStatus size_status =
      CheckSize(picture, info.canvas_width, info.canvas_height, reason);
  if (size_status != DecodeStatus::Done) return size_status;
  uint8_t* canvas = nullptr;
  for (int frame = 1; frame <= picture.frame; ++frame) {
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder, &canvas, &timestamp) || canvas == nullptr) {
      reason = "frame " + std::to_string(frame) + " broken";
      return DecodeStatus::Broken;
    }
  }
  picture.width = static_cast<int>(info.canvas_width);
  picture.height = static_cast<int>(info.canvas_height);
  picture.pixels.assign(canvas, canvas + 4 * static_cast<size_t>(picture.width) * picture.height);
  return DecodeStatus::Done;
}

DecodeStatus Decode(const uint8_t* bytes, size_t size, WholePicture& picture, std::string& reason) {
  picture.indexed = false;
  picture.palette.clear();
  picture.frame_count = 1;
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(bytes, size, &features);
  if (status != VP8_STATUS_OK) {
    reason = status == VP8_STATUS_NOT_ENOUGH_DATA ? "file ends too soon" : "no WebP header";
    return DecodeStatus::Broken;
  }
  if (features.has_animation) {
    // The decoder of animations sets the whole canvas aside before it reads a frame: its
    // size is checked first.
    const DecodeStatus size_status = CheckSize(picture, features.width, features.height, reason);
    if (size_status != DecodeStatus::Done) return size_status;
    if (!FramesCoverCanvas(WebPData{bytes, size}, uint64_t(features.width) * uint64_t(features.height))) {
      reason = "the frames draw too little of a canvas of " + std::to_string(features.width) + " x " +
               std::to_string(features.height) + " pixels";
      return DecodeStatus::Broken;
    }
    return DecodeAnimation(bytes, size, picture, reason);
  }
  return DecodeStill(bytes, size, features, picture, reason);
}

}  // namespace

DecodeStatus DecodeWebpBytes(const uint8_t* bytes, size_t size, WholePicture& picture,
                             std::string& reason) {
  return CatchingOutOfMemory([&] { return Decode(bytes, size, picture, reason); });
}

std::string WebpLibraryVersion() {
  const int version = WebPGetDecoderVersion();  // 0xMMmmrr
  return "libwebp " + std::to_string(version >> 16) + "." + std::to_string((version >> 8) & 0xFF) + "." +
         std::to_string(version & 0xFF);
}

}  // namespace murv
