#include "formats/tiff/tiff_decoding.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace murv {

namespace {

// Everything the C side of the boundary needs, in one plain struct.
struct TiffSession {
  const uint8_t* bytes = nullptr;
  uint64_t size = 0;
  uint64_t position = 0;
  char reason[200] = {};
  bool cut_short = false;  // a warning said that tag values lie beyond the file's end
};

// The largest strip or tile buffer libtiff may set aside: the whole picture at four samples
// of 16 bits, for the largest picture the limits let through (and no more than 2 GiB).
tmsize_t MaximumTiffAllocation(const SizeLimits& limits) {
  const int64_t pixels = std::min(limits.area, limits.columns * limits.rows);
  return static_cast<tmsize_t>(std::min<int64_t>(8 * pixels, int64_t{2} << 30));
}

extern "C" int OnTiffError(TIFF*, void* user_data, const char* module, const char* format,
                           va_list arguments) {
  TiffSession* session = static_cast<TiffSession*>(user_data);
  if (session->reason[0] == '\0') {
    char text[sizeof session->reason] = {};
    std::vsnprintf(text, sizeof text, format, arguments);
    std::snprintf(session->reason, sizeof session->reason, "%s%s%s", module != nullptr ? module : "",
                  module != nullptr ? ": " : "", text);
  }
  return 1;  // handled: nothing reaches standard error
}

// Warnings are many and mostly harmless (tags libtiff does not know, text without its end),
// but two kinds say the file is cut short: a tag whose values lie beyond the file's end is
// dropped, and libtiff then makes do without it (a palette picture without its colour map
// becomes grey); and fax data that ends before its last line, where libtiff makes up the
// lines that are missing. Those make the file broken.
extern "C" int OnTiffWarning(TIFF*, void* user_data, const char* module, const char* format,
                             va_list arguments) {
  TiffSession* session = static_cast<TiffSession*>(user_data);
  char text[sizeof session->reason] = {};
  std::vsnprintf(text, sizeof text, format, arguments);
  if (!session->cut_short &&
      (std::strstr(text, "IO error") != nullptr || std::strstr(text, "Premature EO") != nullptr)) {
    session->cut_short = true;
    std::snprintf(session->reason, sizeof session->reason, "%s%s%s", module != nullptr ? module : "",
                  module != nullptr ? ": " : "", text);
  }
  return 1;
}

extern "C" tmsize_t ReadTiff(thandle_t handle, void* buffer, tmsize_t length) {
  TiffSession* session = static_cast<TiffSession*>(handle);
  if (length <= 0 || session->position >= session->size) return 0;
  const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(length), session->size - session->position);
  std::memcpy(buffer, session->bytes + session->position, count);
  session->position += count;
  return static_cast<tmsize_t>(count);
}

extern "C" tmsize_t WriteTiff(thandle_t, void*, tmsize_t) { return 0; }

extern "C" toff_t SeekTiff(thandle_t handle, toff_t offset, int whence) {
  TiffSession* session = static_cast<TiffSession*>(handle);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = session->position;
  if (whence == SEEK_END) base = session->size;
  if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
  session->position = base + offset;
  return session->position;
}

extern "C" int CloseTiff(thandle_t) { return 0; }

extern "C" toff_t TiffSize(thandle_t handle) { return static_cast<TiffSession*>(handle)->size; }

// The file is in memory already: libtiff reads it there instead of copying.
extern "C" int MapTiff(thandle_t handle, void** base, toff_t* size) {
  TiffSession* session = static_cast<TiffSession*>(handle);
  *base = const_cast<uint8_t*>(session->bytes);
  *size = session->size;
  return 1;
}

extern "C" void UnmapTiff(thandle_t, void*, toff_t) {}

class TiffOwner {
 public:
  explicit TiffOwner(TIFF* tiff) : tiff_(tiff) {}
  ~TiffOwner() {
    if (tiff_ != nullptr) TIFFClose(tiff_);
  }

 private:
  TIFF* tiff_;
};

class OptionsOwner {
 public:
  explicit OptionsOwner(TIFFOpenOptions* options) : options_(options) {}
  ~OptionsOwner() { TIFFOpenOptionsFree(options_); }

 private:
  TIFFOpenOptions* options_;
};

DecodeStatus Broken(std::string& reason, const TiffSession& session, const char* otherwise) {
  reason = session.reason[0] != '\0' ? session.reason : otherwise;
  return DecodeStatus::Broken;
}

DecodeStatus Decode(const uint8_t* bytes, size_t size, WholePicture& picture, std::string& reason) {
  picture.indexed = false;
  picture.palette.clear();
  TiffSession session;
  session.bytes = bytes;
  session.size = size;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return DecodeStatus::OutOfMemory;
  OptionsOwner options_owner(options);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, MaximumTiffAllocation(picture.limits));
  TIFFOpenOptionsSetErrorHandlerExtR(options, OnTiffError, &session);
  TIFFOpenOptionsSetWarningHandlerExtR(options, OnTiffWarning, &session);
  TIFF* tiff = TIFFClientOpenExt("TIFF", "r", &session, ReadTiff, WriteTiff, SeekTiff, CloseTiff,
                                 TiffSize, MapTiff, UnmapTiff, options);
  if (tiff == nullptr) return Broken(reason, session, "no TIFF header");
  TiffOwner owner(tiff);

  picture.frame_count = std::max<int>(TIFFNumberOfDirectories(tiff), 1);
  if (picture.frame > picture.frame_count) return DecodeStatus::NoSuchFrame;
  if (picture.frame > 1 && !TIFFSetDirectory(tiff, static_cast<tdir_t>(picture.frame - 1))) {
    return Broken(reason, session, "page not found");
  }
  if (session.cut_short) return Broken(reason, session, "file ends too soon");
  uint32_t width = 0;
  uint32_t height = 0;
  if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) || width == 0 || height == 0) {
    return Broken(reason, session, "picture without size");
  }
  const DecodeStatus claimed = ClaimedSize(picture, width, height);
  if (claimed != DecodeStatus::Done) return claimed;
  // Whatever the compression, every line of the picture costs at least one bit of the file.
  if (height > 8 * static_cast<uint64_t>(size)) {
    reason = ClaimBeyondFile(width, height, size);
    return DecodeStatus::Broken;
  }
  char refusal[1024] = {};
  if (!TIFFRGBAImageOK(tiff, refusal)) {
    reason = refusal;
    return DecodeStatus::Broken;
  }
  // Left as it comes (libtiff writes every pixel of a picture it reads): a header claiming
  // far more than the file holds costs no memory before the reading fails.
  const size_t count = static_cast<size_t>(width) * height;
  const std::unique_ptr<uint32_t[]> raster = std::make_unique_for_overwrite<uint32_t[]>(count);
  if (!TIFFReadRGBAImageOriented(tiff, width, height, raster.get(), ORIENTATION_TOPLEFT, 1)) {
    return Broken(reason, session, "picture data broken or cut short");
  }
  if (session.cut_short) return Broken(reason, session, "file ends too soon");
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  picture.pixels.resize(4 * count);
  uint8_t* out = picture.pixels.data();
  // libtiff gives colours multiplied by their alpha: the picture over black already.
  for (size_t index = 0; index < count; ++index) {
    const uint32_t pixel = raster[index];
    *out++ = static_cast<uint8_t>(TIFFGetR(pixel));
    *out++ = static_cast<uint8_t>(TIFFGetG(pixel));
    *out++ = static_cast<uint8_t>(TIFFGetB(pixel));
    *out++ = 255;
  }
  return DecodeStatus::Done;
}

}  // namespace

DecodeStatus DecodeTiffBytes(const uint8_t* bytes, size_t size, WholePicture& picture,
                             std::string& reason) {
  return CatchingOutOfMemory([&] { return Decode(bytes, size, picture, reason); });
}

std::string TiffLibraryVersion() {
  // "LIBTIFF, Version 4.5.0" and then its copyright lines.
  std::string text = TIFFGetVersion();
  text = text.substr(0, text.find('\n'));
  const size_t version = text.find("Version ");
  return "libtiff " + (version == std::string::npos ? text : text.substr(version + 8));
}

}  // namespace murv
