#include "formats/gif/gif_decoding.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace murv {

namespace {

struct MemorySource {
  const uint8_t* bytes;
  size_t size;
  size_t position;
};

extern "C" int ReadGifFromMemory(GifFileType* gif, GifByteType* buffer, int length) {
  MemorySource* source = static_cast<MemorySource*>(gif->UserData);
  if (length <= 0) return 0;
  const size_t count = std::min(static_cast<size_t>(length), source->size - source->position);
  if (count == 0) return 0;
  std::memcpy(buffer, source->bytes + source->position, count);
  source->position += count;
  return static_cast<int>(count);
}

class GifOwner {
 public:
  explicit GifOwner(GifFileType* gif) : gif_(gif) {}
  ~GifOwner() {
    int error = 0;
    if (gif_ != nullptr) DGifCloseFile(gif_, &error);
  }

 private:
  GifFileType* gif_;
};

DecodeStatus Broken(std::string& reason, int error) {
  const char* text = GifErrorString(error);
  reason = text != nullptr ? text : "unknown error";
  return DecodeStatus::Broken;
}

// Rows of an interlaced picture come in four passes: every eighth row from 0, every eighth
// from 4, every fourth from 2, every second from 1.
std::vector<int> RowOrder(int height, bool interlaced) {
  std::vector<int> order;
  if (!interlaced) {
    for (int row = 0; row < height; ++row) order.push_back(row);
    return order;
  }
  static constexpr int Starts[] = {0, 4, 2, 1};
  static constexpr int Steps[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (int row = Starts[pass]; row < height; row += Steps[pass]) order.push_back(row);
  }
  return order;
}

DecodeStatus Decode(const uint8_t* bytes, size_t size, WholePicture& picture, std::string& reason) {
  MemorySource source{bytes, size, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&source, ReadGifFromMemory, &error);
  if (gif == nullptr) return Broken(reason, error);
  GifOwner owner(gif);

  int transparent = -1;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) return Broken(reason, gif->Error);
    if (record == TERMINATE_RECORD_TYPE) {
      reason = "no picture in the file";
      return DecodeStatus::Broken;
    }
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return Broken(reason, gif->Error);
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
        GraphicsControlBlock control{};
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
          transparent = control.TransparentColor;
        }
      }
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return Broken(reason, gif->Error);
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return Broken(reason, gif->Error);
    break;
  }

  const GifImageDesc& frame = gif->Image;
  if (frame.Left < 0 || frame.Top < 0 || frame.Width <= 0 || frame.Height <= 0) {
    reason = "picture without size";
    return DecodeStatus::Broken;
  }
  // The screen holds the picture; a screen given smaller than the picture grows to it.
  const long width = std::max<long>(gif->SWidth, static_cast<long>(frame.Left) + frame.Width);
  const long height = std::max<long>(gif->SHeight, static_cast<long>(frame.Top) + frame.Height);
  const DecodeStatus claimed = ClaimedSize(picture, width, height);
  if (claimed != DecodeStatus::Done) return claimed;

  const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  picture.indexed = true;
  picture.palette.clear();
  if (map != nullptr && map->Colors != nullptr) {
    for (int index = 0; index < map->ColorCount && index < 256; ++index) {
      const GifColorType& colour = map->Colors[index];
      picture.palette.push_back({colour.Red, colour.Green, colour.Blue});
    }
  }
  const int around = transparent >= 0 ? transparent : gif->SBackGroundColor;
  picture.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height),
                        static_cast<uint8_t>(around));

  std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
  for (const int row : RowOrder(frame.Height, frame.Interlace)) {
    if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) return Broken(reason, gif->Error);
    std::copy(line.begin(), line.end(),
              picture.pixels.begin() +
                  static_cast<long>((frame.Top + row) * width + frame.Left));
  }

  if (transparent >= 0 && transparent < 256) {
    if (picture.palette.size() <= static_cast<size_t>(transparent)) {
      picture.palette.resize(static_cast<size_t>(transparent) + 1, {255, 255, 255});
    }
    const auto swapped = static_cast<uint8_t>(transparent);
    if (swapped != 0) {
      for (uint8_t& pixel : picture.pixels) {
        if (pixel == swapped) {
          pixel = 0;
        } else if (pixel == 0) {
          pixel = swapped;
        }
      }
      std::swap(picture.palette[0], picture.palette[swapped]);
    }
    picture.palette[0] = {0, 0, 0};
  }
  return DecodeStatus::Done;
}

}  // namespace

DecodeStatus DecodeGifBytes(const uint8_t* bytes, size_t size, WholePicture& picture,
                            std::string& reason) {
  return CatchingOutOfMemory([&] { return Decode(bytes, size, picture, reason); });
}

std::string GifLibraryVersion() {
  return "giflib " + std::to_string(GIFLIB_MAJOR) + "." + std::to_string(GIFLIB_MINOR) + "." +
         std::to_string(GIFLIB_RELEASE);
}

}  // namespace murv
