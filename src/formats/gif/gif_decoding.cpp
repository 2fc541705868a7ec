#include "formats/gif/gif_decoding.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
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

// What the graphic control block before a frame says about it.
struct FrameControl {
  int transparent = -1;
  int disposal = DISPOSAL_UNSPECIFIED;
};

// The next frame's descriptor read, its control block taken on the way; false at the end of
// the file (`error` 0) or on an error (`error` giflib's code).
bool NextFrame(GifFileType* gif, FrameControl& control, int& error) {
  control = FrameControl{};
  error = 0;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) break;
    if (record == TERMINATE_RECORD_TYPE) return false;
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) break;
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
        GraphicsControlBlock read{};
        if (DGifExtensionToGCB(block[0], block + 1, &read) == GIF_OK) {
          control.transparent = read.TransparentColor;
          control.disposal = read.DisposalMode;
        }
      }
      bool read = true;
      while (read && block != nullptr) read = DGifGetExtensionNext(gif, &block) != GIF_ERROR;
      if (!read) break;
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) break;
    return true;
  }
  error = gif->Error != 0 ? gif->Error : D_GIF_ERR_READ_FAILED;
  return false;
}

// Passes over the coded data of the frame whose descriptor was read, without decoding it.
bool SkipFrameData(GifFileType* gif) {
  int code_size = 0;
  GifByteType* block = nullptr;
  if (DGifGetCode(gif, &code_size, &block) == GIF_ERROR) return false;
  while (block != nullptr) {
    if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return false;
  }
  return true;
}

// The frame whose descriptor was read, row by row into `pixels` (its width a row).
bool ReadFrameRows(GifFileType* gif, std::vector<GifPixelType>& pixels) {
  const GifImageDesc& frame = gif->Image;
  pixels.assign(static_cast<size_t>(frame.Width) * static_cast<size_t>(frame.Height), 0);
  for (const int row : RowOrder(frame.Height, frame.Interlace)) {
    if (DGifGetLine(gif, pixels.data() + static_cast<size_t>(row) * frame.Width, frame.Width) ==
        GIF_ERROR) {
      return false;
    }
  }
  return true;
}

// The most pixels a byte of LZW codes can give: a code of at most 12 bits, a string of at
// most 4096 pixels.
constexpr int64_t PixelsPerByte = 4096 * 8 / 12;

struct Screen {
  long width = 0;
  long height = 0;
};

// The screen holds the frame; a screen given smaller than the first frame grows to it.
DecodeStatus ScreenSize(GifFileType* gif, size_t size, WholePicture& picture, Screen& screen,
                        std::string& reason) {
  const GifImageDesc& frame = gif->Image;
  if (frame.Left < 0 || frame.Top < 0 || frame.Width <= 0 || frame.Height <= 0) {
    reason = "picture without size";
    return DecodeStatus::Broken;
  }
  screen.width = std::max<long>(gif->SWidth, static_cast<long>(frame.Left) + frame.Width);
  screen.height = std::max<long>(gif->SHeight, static_cast<long>(frame.Top) + frame.Height);
  const DecodeStatus claimed = ClaimedSize(picture, screen.width, screen.height);
  if (claimed != DecodeStatus::Done) return claimed;
  // The screen around the frame is held to the same measure as the frames.
  if (!ClaimFitsFile(screen.width, screen.height, size, PixelsPerByte)) {
    reason = ClaimBeyondFile(screen.width, screen.height, size);
    return DecodeStatus::Broken;
  }
  return DecodeStatus::Done;
}

// The first frame as colour numbers on its screen, in the colour map it names.
void FirstFrameIndexed(GifFileType* gif, const Screen& screen, const FrameControl& control,
                       const std::vector<GifPixelType>& pixels, WholePicture& picture) {
  const GifImageDesc& frame = gif->Image;
  const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  picture.indexed = true;
  picture.palette.clear();
  if (map != nullptr && map->Colors != nullptr) {
    for (int index = 0; index < map->ColorCount && index < 256; ++index) {
      const GifColorType& colour = map->Colors[index];
      picture.palette.push_back({colour.Red, colour.Green, colour.Blue});
    }
  }
  const int transparent = control.transparent;
  const int around = transparent >= 0 ? transparent : gif->SBackGroundColor;
  picture.pixels.assign(static_cast<size_t>(screen.width) * static_cast<size_t>(screen.height),
                        static_cast<uint8_t>(around));
  for (int row = 0; row < frame.Height; ++row) {
    std::copy_n(pixels.begin() + static_cast<long>(row) * frame.Width, frame.Width,
                picture.pixels.begin() + static_cast<long>((frame.Top + row) * screen.width + frame.Left));
  }
  if (transparent < 0 || transparent >= 256) return;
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
  // Colour 0 is the transparent one: black, or whatever it is put on.
  picture.palette[0] = {0, 0, 0};
  picture.palette_alpha.assign(picture.palette.size(), 255);
  picture.palette_alpha[0] = 0;
}

// The frames of an animation drawn one over the other on an RGBA screen, each disposed of
// as its control block says before the next is drawn.
class Animation {
 public:
  Animation(const Screen& screen, std::array<uint8_t, 4> around)
      : screen_(screen), around_(around),
        canvas_(4 * static_cast<size_t>(screen.width) * static_cast<size_t>(screen.height)) {
    Fill(0, 0, screen.width, screen.height, canvas_);
  }

  // Decodes a frame and draws it, row by row, where it lies on the screen (a frame may
  // reach past it); the one before it is disposed of first. False when giflib fails.
  bool Draw(GifFileType* gif, const FrameControl& control) {
    Dispose();
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
    if (control.disposal == DISPOSE_PREVIOUS) saved_ = canvas_;
    const long left = frame.Left;
    const long right = std::min<long>(screen_.width, left + frame.Width);
    const long bottom = std::min<long>(screen_.height, static_cast<long>(frame.Top) + frame.Height);
    std::vector<GifPixelType> line(static_cast<size_t>(std::max(frame.Width, 0)));
    for (const int frame_row : RowOrder(frame.Height, frame.Interlace)) {
      if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) return false;
      const long row = static_cast<long>(frame.Top) + frame_row;
      if (row >= bottom) continue;
      for (long column = left; column < right; ++column) {
        const int index = line[static_cast<size_t>(column - left)];
        if (index == control.transparent) continue;
        uint8_t* out = &canvas_[4 * static_cast<size_t>(row * screen_.width + column)];
        const bool known = map != nullptr && map->Colors != nullptr && index < map->ColorCount;
        out[0] = known ? map->Colors[index].Red : 255;
        out[1] = known ? map->Colors[index].Green : 255;
        out[2] = known ? map->Colors[index].Blue : 255;
        out[3] = 255;
      }
    }
    last_ = {left, frame.Top, right, bottom, control.disposal};
    return true;
  }

  std::vector<uint8_t>& Canvas() { return canvas_; }

 private:
  struct Drawn {
    long left = 0, top = 0, right = 0, bottom = 0;
    int disposal = DISPOSAL_UNSPECIFIED;
  };

  void Dispose() {
    if (last_.disposal == DISPOSE_BACKGROUND) {
      Fill(last_.left, last_.top, last_.right, last_.bottom, canvas_);
    } else if (last_.disposal == DISPOSE_PREVIOUS && !saved_.empty()) {
      canvas_.swap(saved_);
    }
    last_ = Drawn{};
  }

  void Fill(long left, long top, long right, long bottom, std::vector<uint8_t>& canvas) const {
    for (long row = std::max(top, 0L); row < bottom; ++row) {
      for (long column = std::max(left, 0L); column < right; ++column) {
        std::copy(around_.begin(), around_.end(),
                  canvas.begin() + 4 * static_cast<long>(row * screen_.width + column));
      }
    }
  }

  Screen screen_;
  std::array<uint8_t, 4> around_;
  std::vector<uint8_t> canvas_;
  std::vector<uint8_t> saved_;
  Drawn last_;
};

// The colour around the first frame: transparent (black once composed) when the frame has a
// transparent colour, otherwise the screen's background colour.
std::array<uint8_t, 4> AroundColour(GifFileType* gif, const FrameControl& control) {
  const ColorMapObject* map = gif->SColorMap;
  const int background = gif->SBackGroundColor;
  if (control.transparent >= 0 || map == nullptr || map->Colors == nullptr || background < 0 ||
      background >= map->ColorCount) {
    return {0, 0, 0, 0};
  }
  const GifColorType& colour = map->Colors[background];
  return {colour.Red, colour.Green, colour.Blue, 255};
}

// Counts the frames after the one decoded, without decoding them; a broken one ends the count.
int CountRemainingFrames(GifFileType* gif) {
  int count = 0;
  FrameControl control;
  int error = 0;
  while (NextFrame(gif, control, error) && SkipFrameData(gif)) ++count;
  return count;
}

DecodeStatus Decode(const uint8_t* bytes, size_t size, WholePicture& picture, std::string& reason) {
  MemorySource source{bytes, size, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&source, ReadGifFromMemory, &error);
  if (gif == nullptr) return Broken(reason, error);
  GifOwner owner(gif);

  Screen screen;
  std::optional<Animation> animation;
  std::vector<GifPixelType> pixels;
  FrameControl control;
  int64_t decoded = 0;  // pixels of the frames read
  for (int frame = 1; frame <= picture.frame; ++frame) {
    if (!NextFrame(gif, control, error)) {
      if (error != 0) return Broken(reason, error);
      if (frame == 1) {
        reason = "no picture in the file";
        return DecodeStatus::Broken;
      }
      picture.frame_count = frame - 1;
      return DecodeStatus::NoSuchFrame;
    }
    if (frame == 1) {
      const DecodeStatus status = ScreenSize(gif, size, picture, screen, reason);
      if (status != DecodeStatus::Done) return status;
    }
    // A code of at most 12 bits gives at most 4096 pixels: the frames decoded, all together,
    // cannot be more than the file's codes give.
    decoded += static_cast<int64_t>(gif->Image.Width) * gif->Image.Height;
    if (!Within(picture.limits, gif->Image.Width, gif->Image.Height) ||
        !ClaimFitsFile(decoded, 1, size, PixelsPerByte)) {
      reason = ClaimBeyondFile(gif->Image.Width, gif->Image.Height, size);
      return DecodeStatus::Broken;
    }
    if (picture.frame == 1) {
      if (!ReadFrameRows(gif, pixels)) return Broken(reason, gif->Error);
      FirstFrameIndexed(gif, screen, control, pixels, picture);
      break;
    }
    if (frame == 1) animation.emplace(screen, AroundColour(gif, control));
    if (!animation->Draw(gif, control)) return Broken(reason, gif->Error);
  }
  picture.width = static_cast<int>(screen.width);
  picture.height = static_cast<int>(screen.height);
  if (animation) {
    picture.indexed = false;
    picture.palette.clear();
    picture.pixels = std::move(animation->Canvas());
  }
  picture.frame_count = picture.frame + CountRemainingFrames(gif);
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
