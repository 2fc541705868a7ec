#include "formats/jpeg/jpeg_decoding.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "formats/colour/picture_corrections.h"
#include "streams/input_stream.h"

namespace murv {

namespace {

// A progressive picture needs a dozen scans or so; a file of thousands (a small scan
// repeated, seconds of work for a few hundred kilobytes) is stopped where djpeg -maxscan
// would stop it.
constexpr int MaximumScans = 500;

struct JpegSession {
  jpeg_decompress_struct info;
  jpeg_error_mgr errors;
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  bool created;
  char reason[JMSG_LENGTH_MAX];
};

extern "C" void OnJpegError(j_common_ptr info) {
  JpegSession* session = static_cast<JpegSession*>(info->client_data);
  (*info->err->format_message)(info, session->reason);
  std::longjmp(session->jump, 1);
}

// Warnings are quiet, except those that mean the picture is not all there: libjpeg would
// fill the rest with grey.
extern "C" void OnJpegMessage(j_common_ptr info, int level) {
  if (level >= 0) return;
  const int code = info->err->msg_code;
  if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER) {
    JpegSession* session = static_cast<JpegSession*>(info->client_data);
    (*info->err->format_message)(info, session->reason);
    std::longjmp(session->jump, 1);
  }
}

extern "C" void OnJpegProgress(j_common_ptr info) {
  if (!info->is_decompressor) return;
  const j_decompress_ptr decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (decompress->input_scan_number <= MaximumScans) return;
  JpegSession* session = static_cast<JpegSession*>(info->client_data);
  std::snprintf(session->reason, sizeof session->reason, "more than %d scans", MaximumScans);
  std::longjmp(session->jump, 1);
}

struct HeaderFacts {
  JDIMENSION width;
  JDIMENSION height;
  int components;  // 1 grey, 4 RGBA or CMYK
  bool cmyk;
  bool inverted_cmyk;  // written by Adobe's programs: 0 is full ink
  SizeLimits limits;   // the largest picture decoded
  // The size the picture will be scaled to, when given; then `scale` is the DCT scale's
  // denominator chosen (1, 2, 4 or 8).
  const std::function<void(int, int, int&, int&)>* wanted;
  int scale;
  int orientation = 1;           // EXIF's, 1 to 8
  std::vector<uint8_t> profile;  // the ICC profile, empty when there is none
  bool progressive = false;      // libjpeg then keeps the whole picture's coefficients
};

// The largest of 8, 4 and 2 at which the picture is still at least `wanted` each way; 1
// when none is.
int ScaleFor(JDIMENSION width, JDIMENSION height, int wanted_width, int wanted_height) {
  for (const int scale : {8, 4, 2}) {
    const JDIMENSION across = (width + static_cast<JDIMENSION>(scale) - 1) / static_cast<JDIMENSION>(scale);
    const JDIMENSION down = (height + static_cast<JDIMENSION>(scale) - 1) / static_cast<JDIMENSION>(scale);
    if (across >= static_cast<JDIMENSION>(wanted_width) && down >= static_cast<JDIMENSION>(wanted_height)) {
      return scale;
    }
  }
  return 1;
}

// Creates the decompressor, reads the header, chooses the output colours and starts.
// Returns 0, 1 broken, 2 beyond the limits.
int StartJpeg(JpegSession* session, const uint8_t* bytes, size_t size, HeaderFacts* facts) {
  jpeg_decompress_struct* info = &session->info;
  info->err = jpeg_std_error(&session->errors);
  session->errors.error_exit = OnJpegError;
  session->errors.emit_message = OnJpegMessage;
  if (setjmp(session->jump)) return 1;
  jpeg_create_decompress(info);
  session->created = true;
  info->client_data = session;
  session->progress.progress_monitor = OnJpegProgress;
  info->progress = &session->progress;
  // No picture within the limits needs more working memory than this.
  info->mem->max_memory_to_use = 512L << 20;
  jpeg_mem_src(info, bytes, static_cast<unsigned long>(size));
  // The EXIF block (APP1) for the orientation, the ICC profile (APP2) for the colours.
  jpeg_save_markers(info, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(info, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(info, TRUE);
  for (jpeg_saved_marker_ptr marker = info->marker_list; marker != nullptr; marker = marker->next) {
    if (marker->marker == JPEG_APP0 + 1 && marker->data_length > 6 &&
        std::memcmp(marker->data, "Exif\0\0", 6) == 0) {
      facts->orientation = ExifOrientation(marker->data, marker->data_length);
      break;
    }
  }
  JOCTET* profile = nullptr;
  unsigned int profile_length = 0;
  if (jpeg_read_icc_profile(info, &profile, &profile_length) && profile != nullptr) {
    facts->profile.assign(profile, profile + profile_length);
  }
  std::free(profile);
  facts->width = info->image_width;
  facts->height = info->image_height;
  facts->progressive = info->progressive_mode != 0;
  if (!Within(facts->limits, info->image_width, info->image_height)) return 2;
  // Every 8 x 8 block of the most finely sampled component takes at least a bit of
  // Huffman-coded data: 512 pixels a byte. Arithmetic coding can take less.
  if (!ClaimFitsFile(info->image_width, info->image_height, size, info->arith_code ? 8192 : 512)) {
    const std::string text = ClaimBeyondFile(info->image_width, info->image_height, size);
    std::snprintf(session->reason, sizeof session->reason, "%s", text.c_str());
    return 1;
  }
  facts->cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
  facts->inverted_cmyk = facts->cmyk && info->saw_Adobe_marker;
  if (info->jpeg_color_space == JCS_GRAYSCALE) {
    info->out_color_space = JCS_GRAYSCALE;
  } else if (facts->cmyk) {
    info->out_color_space = JCS_CMYK;
  } else {
    info->out_color_space = JCS_EXT_RGBA;
  }
  facts->scale = 1;
  if (facts->wanted != nullptr && *facts->wanted) {
    int wanted_width = 0;
    int wanted_height = 0;
    // The picture is turned after decoding: the size wanted is the turned one's.
    if (SwapsSides(facts->orientation)) {
      (*facts->wanted)(static_cast<int>(facts->height), static_cast<int>(facts->width), wanted_height, wanted_width);
    } else {
      (*facts->wanted)(static_cast<int>(facts->width), static_cast<int>(facts->height), wanted_width, wanted_height);
    }
    facts->scale = ScaleFor(facts->width, facts->height, wanted_width, wanted_height);
    info->scale_num = 1;
    info->scale_denom = static_cast<unsigned>(facts->scale);
  }
  jpeg_start_decompress(info);
  facts->components = info->output_components;
  const JDIMENSION scale = static_cast<JDIMENSION>(facts->scale);
  if (info->output_width != (facts->width + scale - 1) / scale ||
      info->output_height != (facts->height + scale - 1) / scale) {
    return 1;
  }
  return 0;
}

// Reads every row into `pixels`, `stride` bytes a row.
int ReadJpegRows(JpegSession* session, uint8_t* pixels, size_t stride) {
  jpeg_decompress_struct* info = &session->info;
  if (setjmp(session->jump)) return 1;
  while (info->output_scanline < info->output_height) {
    JSAMPROW row = pixels + static_cast<size_t>(info->output_scanline) * stride;
    if (jpeg_read_scanlines(info, &row, 1) != 1) return 1;
  }
  return 0;
}

// The next row.
int ReadJpegRow(JpegSession* session, uint8_t* row) {
  if (setjmp(session->jump)) return 1;
  JSAMPROW rows[1] = {row};
  return jpeg_read_scanlines(&session->info, rows, 1) == 1 ? 0 : 1;
}

// CMYK pixels, four bytes each, as red, green and blue over full alpha, in place.
void CmykAsRgb(uint8_t* pixels, size_t count, bool inverted) {
  for (size_t index = 0; index < count; ++index) {
    uint8_t* pixel = pixels + 4 * index;
    const int black = inverted ? pixel[3] : 255 - pixel[3];
    for (int component = 0; component < 3; ++component) {
      const int ink = inverted ? pixel[component] : 255 - pixel[component];
      pixel[component] = static_cast<uint8_t>((ink * black + 127) / 255);
    }
    pixel[3] = 255;
  }
}

class SessionOwner {
 public:
  explicit SessionOwner(JpegSession& session) : session_(session) {}
  ~SessionOwner() {
    if (session_.created) jpeg_destroy_decompress(&session_.info);
  }

 private:
  JpegSession& session_;
};

DecodeStatus Decode(const uint8_t* bytes, size_t size, WholePicture& picture, std::string& reason) {
  JpegSession session;
  std::memset(&session, 0, sizeof session);
  SessionOwner owner(session);
  HeaderFacts facts{};
  facts.limits = picture.limits;
  facts.wanted = &picture.wanted;
  const int started = StartJpeg(&session, bytes, size, &facts);
  if (started == 2) return ClaimedSize(picture, facts.width, facts.height);
  if (started != 0 || (facts.components != 1 && facts.components != 4)) {
    reason = session.reason;
    return DecodeStatus::Broken;
  }
  picture.scale = facts.scale;
  picture.full_width = static_cast<int>(facts.width);
  picture.full_height = static_cast<int>(facts.height);
  picture.width = static_cast<int>(session.info.output_width);
  picture.height = static_cast<int>(session.info.output_height);
  picture.indexed = facts.components == 1;
  picture.palette.clear();
  if (picture.indexed) {
    for (int level = 0; level < 256; ++level) {
      const auto grey = static_cast<uint8_t>(level);
      picture.palette.push_back({grey, grey, grey});
    }
  }
  const size_t stride = static_cast<size_t>(picture.width) * static_cast<size_t>(facts.components);
  picture.pixels.assign(stride * static_cast<size_t>(picture.height), 0);
  if (ReadJpegRows(&session, picture.pixels.data(), stride) != 0) {
    reason = session.reason;
    return DecodeStatus::Broken;
  }
  if (facts.cmyk) {
    CmykAsRgb(picture.pixels.data(), picture.pixels.size() / 4, facts.inverted_cmyk);
  } else if (!facts.profile.empty()) {
    ConvertToSrgb(facts.profile.data(), facts.profile.size(), picture);
  }
  ApplyOrientation(picture, facts.orientation);
  return DecodeStatus::Done;
}

// The rows of a large baseline JPEG in colour (RGB or CMYK), decoded again from the
// file's bytes (kept) for each pass.
class JpegRows final : public WholePictureRows {
 public:
  JpegRows(std::vector<uint8_t> bytes, const WholePicture& picture)
      : bytes_(std::move(bytes)), limits_(picture.limits), wanted_(picture.wanted) {}
  ~JpegRows() override { Close(); }
  JpegRows(const JpegRows&) = delete;
  JpegRows& operator=(const JpegRows&) = delete;

  // A new decompression from the start: false when the file is broken there.
  bool Open() {
    Close();
    std::memset(&session_, 0, sizeof session_);
    facts_ = HeaderFacts{};
    facts_.limits = limits_;
    facts_.wanted = &wanted_;
    if (StartJpeg(&session_, bytes_.data(), bytes_.size(), &facts_) != 0) {
      reason_ = session_.reason[0] != '\0' ? session_.reason : "the header no longer reads";
      return false;
    }
    row_.resize(4 * static_cast<size_t>(session_.info.output_width));
    return true;
  }
  const HeaderFacts& Facts() const { return facts_; }
  const jpeg_decompress_struct& Info() const { return session_.info; }
  // The file's bytes, for the whole decoding: the rows are done with.
  std::vector<uint8_t> TakeBytes() {
    Close();
    return std::move(bytes_);
  }
  const std::string& Reason() const override { return reason_; }

 protected:
  bool Restart() override { return Open(); }
  const uint8_t* NextRow() override {
    if (!session_.created || ReadJpegRow(&session_, row_.data()) != 0) {
      reason_ = session_.reason;
      return nullptr;
    }
    if (facts_.cmyk) CmykAsRgb(row_.data(), row_.size() / 4, facts_.inverted_cmyk);
    return row_.data();
  }

 private:
  void Close() {
    if (session_.created) jpeg_destroy_decompress(&session_.info);
    session_.created = false;
  }
  std::vector<uint8_t> bytes_;
  SizeLimits limits_;
  std::function<void(int, int, int&, int&)> wanted_;
  JpegSession session_{};
  HeaderFacts facts_;
  std::vector<uint8_t> row_;
  std::string reason_;
};

std::unique_ptr<WholePictureRows> Stream(InputStream& input, WholePicture& picture) {
  const uint64_t size = input.FileSize();
  if (size > MaximumWholeFileSize) return nullptr;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  input.ReadBytes(bytes.data(), bytes.size());
  if (input.AtEnd()) return nullptr;
  auto rows = std::make_unique<JpegRows>(std::move(bytes), picture);
  if (!rows->Open()) return nullptr;
  const HeaderFacts& facts = rows->Facts();
  const jpeg_decompress_struct& info = rows->Info();
  // Colour rows (CMYK made RGB row by row) as they come, in the order they are shown, and
  // few enough working buffers: a progressive file, grey, a profile or a turn are decoded
  // whole.
  if (facts.progressive || facts.components != 4 || !facts.profile.empty() ||
      facts.orientation != 1 || int64_t{info.output_width} * info.output_height <= LargestPictureKept) {
    // The whole decoding takes the file as read here, not read a second time.
    picture.file_bytes = rows->TakeBytes();
    return nullptr;
  }
  picture.scale = facts.scale;
  picture.full_width = static_cast<int>(facts.width);
  picture.full_height = static_cast<int>(facts.height);
  picture.width = static_cast<int>(info.output_width);
  picture.height = static_cast<int>(info.output_height);
  picture.indexed = false;
  return rows;
}

}  // namespace

std::unique_ptr<WholePictureRows> StreamJpeg(InputStream& input, WholePicture& picture) {
  // Out of memory: the picture is decoded whole, which says so.
  return CatchingOutOfMemory([&] { return Stream(input, picture); }, nullptr);
}

DecodeStatus DecodeJpegBytes(const uint8_t* bytes, size_t size, WholePicture& picture,
                           std::string& reason) {
  return CatchingOutOfMemory([&] { return Decode(bytes, size, picture, reason); });
}

#define MURV_STRINGIFIED(text) #text
#define MURV_VERSION_TEXT(text) MURV_STRINGIFIED(text)
std::string JpegLibraryVersion() {
#ifdef LIBJPEG_TURBO_VERSION
  return "libjpeg-turbo " MURV_VERSION_TEXT(LIBJPEG_TURBO_VERSION);
#else
  return "libjpeg " MURV_VERSION_TEXT(JPEG_LIB_VERSION);
#endif
}

}  // namespace murv
