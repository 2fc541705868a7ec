#include "formats/png/png_decoding.h"

#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "formats/colour/picture_corrections.h"
#include "streams/input_stream.h"

namespace murv {

namespace {

// Everything the C side of the boundary needs, in one plain struct.
struct PngSession {
  png_structp png = nullptr;
  png_infop info = nullptr;
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  size_t position = 0;
  InputStream* stream = nullptr;  // read from instead of `bytes` when set
  char reason[160] = {};
};

// How the rows come out of libpng after the transformations chosen.
enum class RowForm : int { Indexed, Grey, Rgba };

struct HeaderFacts {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  RowForm form = RowForm::Rgba;
  int grey_bit_depth = 8;  // for Grey: the levels the samples have
  int palette_count = 0;   // for Indexed
  png_color palette[256] = {};
  png_byte alpha[256] = {};   // for Indexed: the palette's transparency, 255 when opaque
  int transparent_grey = -1;  // for Grey: the sample value that is transparent
  SizeLimits limits;          // the largest picture decoded
  size_t row_bytes = 0;
  bool opaque = false;        // no alpha channel, no transparent colour
  bool interlaced = false;
  bool profile = false;       // an ICC profile to convert from
};

uint32_t BigEndianWord(const uint8_t* at) {
  return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | at[3];
}

void PutBigEndianWord(uint8_t* at, uint32_t word) {
  for (int index = 0; index < 4; ++index)
    at[index] = static_cast<uint8_t>(word >> (24 - 8 * index));
}

// libpng inflates the picture data one row at a time, which for a small picture keeps zlib
// off its fast path: a 64-pixel row is 65 bytes a call. A small picture's data is inflated
// here in one step by libdeflate instead, and libpng gets the same file with that data
// stored uncompressed, which it only copies; it still reads every chunk and unfilters the
// rows itself (the critical chunks' checksums are checked here, on the file as it was). The largest picture data handled so (larger rows reach zlib's fast path):
constexpr size_t MostInflatedHere = size_t{4} << 20;

struct DataChunks {
  size_t first = 0;  // where the first IDAT chunk begins
  size_t end = 0;    // where the chunk after the last one begins
  std::vector<std::pair<const uint8_t*, size_t>> parts;
  size_t compressed = 0;
};

// The file's IDAT chunks, which must follow one another, with every critical chunk's
// checksum right up to IEND: nothing when the file is anything but plain, so that libpng
// alone decides what to say about it.
std::optional<DataChunks> FindDataChunks(const uint8_t* bytes, size_t size) {
  DataChunks chunks;
  for (size_t at = 8; size - at >= 12;) {
    const uint32_t length = BigEndianWord(bytes + at);
    if (length > size - at - 12) return std::nullopt;
    const uint8_t* type = bytes + at + 4;
    const bool data = std::memcmp(type, "IDAT", 4) == 0;
    if (data && chunks.end != 0 && chunks.end != at) return std::nullopt;
    const bool critical = (type[0] & 0x20) == 0;
    if (critical && static_cast<uint32_t>(libdeflate_crc32(0, type, length + 4)) !=
                        BigEndianWord(type + 4 + length))
      return std::nullopt;
    if (data) {
      if (chunks.parts.empty()) chunks.first = at;
      chunks.parts.emplace_back(type + 4, length);
      chunks.compressed += length;
      chunks.end = at + 12 + length;
    }
    if (std::memcmp(type, "IEND", 4) == 0)
      return chunks.parts.empty() ? std::nullopt : std::optional(chunks);
    at += 12 + static_cast<size_t>(length);
  }
  return std::nullopt;
}

// The bytes a non-interlaced picture's data inflates to (a filter byte before each row); 0
// for any other picture, or one too large to be handled here.
size_t InflatedSize(const uint8_t* bytes, size_t size) {
  if (size < 33 || BigEndianWord(bytes + 8) != 13 || std::memcmp(bytes + 12, "IHDR", 4) != 0)
    return 0;
  const uint64_t width = BigEndianWord(bytes + 16);
  const uint64_t height = BigEndianWord(bytes + 20);
  const int depth = bytes[24];
  const int colour_type = bytes[25];
  if (bytes[28] != 0 || width == 0 || height == 0 || width > MostInflatedHere ||
      height > MostInflatedHere)
    return 0;
  static constexpr int Channels[] = {1, 0, 3, 1, 2, 0, 4};
  if (colour_type > 6 || Channels[colour_type] == 0 || (depth & (depth - 1)) != 0 || depth > 16)
    return 0;
  const uint64_t row = (width * static_cast<uint64_t>(Channels[colour_type] * depth) + 7) / 8 + 1;
  const uint64_t total = row * height;
  return total <= MostInflatedHere ? static_cast<size_t>(total) : 0;
}

// A file rewritten, in a buffer that is not cleared first: every byte is written.
struct Rewritten {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
};

// The file again with its picture data inflated and stored as one IDAT chunk of stored
// deflate blocks; nothing when the data is not inflated here (libpng then reads the file as
// it is and says what is wrong with it). Every critical chunk's checksum has been checked.
std::optional<Rewritten> WithDataStored(const uint8_t* bytes, size_t size) {
  const size_t inflated_size = InflatedSize(bytes, size);
  if (inflated_size == 0) return std::nullopt;
  const std::optional<DataChunks> chunks = FindDataChunks(bytes, size);
  if (!chunks) return std::nullopt;
  std::vector<uint8_t> joined;
  const uint8_t* compressed = chunks->parts[0].first;
  if (chunks->parts.size() > 1) {
    joined.reserve(chunks->compressed);
    for (const auto& [part, length] : chunks->parts)
      joined.insert(joined.end(), part, part + length);
    compressed = joined.data();
  }
  static thread_local const std::unique_ptr<libdeflate_decompressor,
                                            void (*)(libdeflate_decompressor*)>
      decompressor(libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  if (!decompressor) return std::nullopt;
  // The new IDAT chunk: length, type, zlib header, the blocks (each a 5-byte header and at
  // most 65535 bytes), the stream's checksum, the chunk's.
  constexpr size_t BlockSize = 65535;
  const size_t blocks = (inflated_size + BlockSize - 1) / BlockSize;
  const size_t stream_size = 2 + 5 * blocks + inflated_size + 4;
  const size_t before = chunks->first;
  const size_t after = size - chunks->end;
  Rewritten out{std::make_unique_for_overwrite<uint8_t[]>(before + 12 + stream_size + after),
                before + 12 + stream_size + after};
  uint8_t* const chunk = out.bytes.get() + before;
  std::memcpy(out.bytes.get(), bytes, before);
  PutBigEndianWord(chunk, static_cast<uint32_t>(stream_size));
  std::memcpy(chunk + 4, "IDAT\x78\x01", 6);
  // The data is inflated one block header's room after the zlib header, then each block
  // but the first moves up by the headers before it (the last first).
  uint8_t* const data = chunk + 8 + 2 + 5;
  size_t used_in = 0, inflated = 0;
  if (libdeflate_zlib_decompress_ex(decompressor.get(), compressed, chunks->compressed, data,
                                    inflated_size, &used_in, &inflated) != LIBDEFLATE_SUCCESS ||
      inflated != inflated_size || used_in != chunks->compressed) {
    return std::nullopt;
  }
  uint32_t adler = static_cast<uint32_t>(libdeflate_adler32(1, data, inflated_size));
  for (size_t block = blocks; block-- > 0;) {
    const size_t length = std::min(BlockSize, inflated_size - block * BlockSize);
    if (block > 0) std::memmove(data + block * (BlockSize + 5), data + block * BlockSize, length);
    uint8_t* header = data - 5 + block * (BlockSize + 5);
    header[0] = static_cast<uint8_t>(block + 1 == blocks ? 1 : 0);
    header[1] = static_cast<uint8_t>(length);
    header[2] = static_cast<uint8_t>(length >> 8);
    header[3] = static_cast<uint8_t>(~length);
    header[4] = static_cast<uint8_t>(~length >> 8);
  }
  uint8_t* const tail = chunk + 8 + stream_size - 4;
  PutBigEndianWord(tail, adler);
  PutBigEndianWord(tail + 4,
                   static_cast<uint32_t>(libdeflate_crc32(0, chunk + 4, 4 + stream_size)));
  std::memcpy(tail + 8, bytes + chunks->end, after);
  return out;
}

extern "C" void OnPngError(png_structp png, png_const_charp message) {
  PngSession* session = static_cast<PngSession*>(png_get_error_ptr(png));
  std::strncpy(session->reason, message != nullptr ? message : "", sizeof session->reason - 1);
  png_longjmp(png, 1);
}

extern "C" void OnPngWarning(png_structp, png_const_charp) {}

extern "C" void ReadPngFromMemory(png_structp png, png_bytep data, size_t length) {
  PngSession* session = static_cast<PngSession*>(png_get_io_ptr(png));
  if (length > session->size - session->position) png_error(png, "file ends too soon");
  std::memcpy(data, session->bytes + session->position, length);
  session->position += length;
}

// `length` bytes of the stream; false when the file ends before them. Nothing is thrown:
// libpng's frames lie between here and the decoder.
bool TakeFromStream(InputStream& input, uint8_t* data, size_t length) {
  try {
    input.ReadBytes(data, length);
    return !input.AtEnd();
  } catch (...) {
    return false;
  }
}

extern "C" void ReadPngFromStream(png_structp png, png_bytep data, size_t length) {
  PngSession* session = static_cast<PngSession*>(png_get_io_ptr(png));
  if (!TakeFromStream(*session->stream, data, length)) png_error(png, "file ends too soon");
}

// The ICC profile chunk, which libpng keeps until the session ends: 1 when there is one.
int ReadPngProfile(PngSession* session, png_bytep* profile, png_uint_32* length) {
  if (setjmp(png_jmpbuf(session->png))) return 0;
  png_charp name = nullptr;
  int compression = 0;
  return png_get_iCCP(session->png, session->info, &name, &compression, profile, length) != 0 &&
                 *profile != nullptr
             ? 1
             : 0;
}

// Reads the chunks up to the picture data and sets the transformations. No C++ object
// lives in this function: libpng may jump back to its setjmp.
int ReadPngHeader(PngSession* session, HeaderFacts* facts) {
  png_structp png = session->png;
  png_infop info = session->info;
  if (setjmp(png_jmpbuf(png))) return 1;
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, colour_type = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &bit_depth, &colour_type, &interlace, nullptr, nullptr);
  facts->width = width;
  facts->height = height;
  if (!Within(facts->limits, width, height)) return 2;
  const int has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  facts->opaque = (colour_type & PNG_COLOR_MASK_ALPHA) == 0 && has_trns == 0;
  facts->interlaced = interlace != PNG_INTERLACE_NONE;
  facts->profile = png_get_valid(png, info, PNG_INFO_iCCP) != 0;
  if (colour_type == PNG_COLOR_TYPE_PALETTE) {
    png_colorp palette = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &palette, &count) == 0 || palette == nullptr) count = 0;
    if (count > 256) count = 256;
    facts->palette_count = count;
    for (int index = 0; index < count; ++index) facts->palette[index] = palette[index];
    std::memset(facts->alpha, 255, sizeof facts->alpha);
    if (has_trns) {
      png_bytep alpha = nullptr;
      int alpha_count = 0;
      png_get_tRNS(png, info, &alpha, &alpha_count, nullptr);
      for (int index = 0; alpha != nullptr && index < alpha_count && index < 256; ++index) {
        facts->alpha[index] = alpha[index];
      }
    }
    facts->form = RowForm::Indexed;
    if (bit_depth < 8) png_set_packing(png);
  } else if (colour_type == PNG_COLOR_TYPE_GRAY && !(has_trns && bit_depth == 16)) {
    facts->form = RowForm::Grey;
    facts->grey_bit_depth = bit_depth == 16 ? 8 : bit_depth;
    if (has_trns) {
      png_color_16p grey = nullptr;
      png_get_tRNS(png, info, nullptr, nullptr, &grey);
      if (grey != nullptr) facts->transparent_grey = grey->gray & ((1 << bit_depth) - 1);
    }
    if (bit_depth < 8) png_set_packing(png);
    if (bit_depth == 16) png_set_scale_16(png);
  } else {
    facts->form = RowForm::Rgba;
    png_set_expand(png);  // palette and low grey depths to 8 bits, tRNS to alpha
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    if (!(colour_type & PNG_COLOR_MASK_ALPHA) && !has_trns) {
      png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  facts->row_bytes = png_get_rowbytes(png, info);
  const size_t wanted = facts->form == RowForm::Rgba ? 4 * static_cast<size_t>(width) : width;
  if (facts->row_bytes != wanted) {
    std::strncpy(session->reason, "unexpected row layout", sizeof session->reason - 1);
    return 1;
  }
  return 0;
}

// Reads all rows (every pass of an interlaced picture) into the rows given.
int ReadPngRows(PngSession* session, png_bytepp rows) {
  if (setjmp(png_jmpbuf(session->png))) return 1;
  png_read_image(session->png, rows);
  return 0;
}

// The next row of a picture that is not interlaced.
int ReadPngRow(PngSession* session, png_bytep row) {
  if (setjmp(png_jmpbuf(session->png))) return 1;
  png_read_row(session->png, row, nullptr);
  return 0;
}

class SessionOwner {
 public:
  explicit SessionOwner(PngSession& session) : session_(session) {}
  ~SessionOwner() {
    if (session_.png != nullptr) {
      png_destroy_read_struct(&session_.png, session_.info != nullptr ? &session_.info : nullptr,
                              nullptr);
    }
  }

 private:
  PngSession& session_;
};

// libpng's read and info structs for the session, reading through `read`, with the
// limits and the chunks it skips; false when there is no memory for them.
bool CreateSession(PngSession& session, const SizeLimits& limits, png_rw_ptr read) {
  session.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &session, OnPngError, OnPngWarning);
  if (session.png == nullptr) return false;
  session.info = png_create_info_struct(session.png);
  if (session.info == nullptr) return false;
  png_set_read_fn(session.png, &session, read);
  // Text and profile chunks cannot ask for more than this.
  png_set_chunk_malloc_max(session.png, 8u << 20);
  // Chunks the picture does not need are skipped as they come, never buffered: a text chunk
  // whose length says 2 GB costs nothing. Only the header, the palette, the transparency,
  // the colour profile (iCCP, at most the 8 MiB above) and the picture data are read.
  png_set_keep_unknown_chunks(session.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  static constexpr png_byte Unused[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iTXt\0oFFs\0pCAL\0pHYs\0"
                                       "sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
  png_set_keep_unknown_chunks(session.png, PNG_HANDLE_CHUNK_NEVER, Unused, static_cast<int>(sizeof Unused / 5));
  // libpng's own checks of the size, before any row is set aside; ours follow.
  png_set_user_limits(session.png, static_cast<png_uint_32>(std::min<int64_t>(limits.columns, 0x7FFFFFFF)),
                      static_cast<png_uint_32>(std::min<int64_t>(limits.rows, 0x7FFFFFFF)));
  png_set_chunk_cache_max(session.png, 1000);
  // Every chunk's CRC is checked, the picture data's too: the zlib stream's own checksum
  // over the same bytes adds nothing but a tenth of the decoding time.
  png_set_option(session.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
  return true;
}

// `checked`: every critical chunk's checksum is known to be right.
DecodeStatus Decode(const uint8_t* bytes, size_t size, WholePicture& picture, std::string& reason,
                    bool checked = false) {
  PngSession session;
  session.bytes = bytes;
  session.size = size;
  SessionOwner owner(session);
  if (size < 8 || png_sig_cmp(bytes, 0, 8) != 0) {
    reason = "no PNG signature";
    return DecodeStatus::Broken;
  }
  // The size the header claims, looked at before libpng (whose own limits below would refuse
  // it without saying why): the first chunk is IHDR, width and height big-endian.
  if (size >= 26 && std::memcmp(bytes + 12, "IHDR", 4) == 0) {
    const auto word = [bytes](size_t at) { return BigEndianWord(bytes + at); };
    if (!Within(picture.limits, word(16), word(20)))
      return ClaimedSize(picture, word(16), word(20));
    // Deflate gives at most 1032 bytes a byte; a pixel takes at least its channels times the
    // bit depth (type 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA).
    static constexpr int Channels[] = {1, 0, 3, 1, 2, 0, 4};
    const int bits = bytes[24] * (bytes[25] < 7 ? std::max(Channels[bytes[25]], 1) : 1);
    if (!ClaimFitsFile(word(16), word(20), size, std::max(1032 * 8 / std::max(bits, 1), 1))) {
      reason = ClaimBeyondFile(word(16), word(20), size);
      return DecodeStatus::Broken;
    }
  }
  if (!CreateSession(session, picture.limits, ReadPngFromMemory)) return DecodeStatus::OutOfMemory;
  if (checked) png_set_crc_action(session.png, PNG_CRC_QUIET_USE, PNG_CRC_DEFAULT);

  HeaderFacts facts;
  facts.limits = picture.limits;
  const int header = ReadPngHeader(&session, &facts);
  if (header == 2) return ClaimedSize(picture, facts.width, facts.height);
  if (header != 0) {
    reason = session.reason;
    return DecodeStatus::Broken;
  }
  picture.width = static_cast<int>(facts.width);
  picture.height = static_cast<int>(facts.height);
  picture.indexed = facts.form != RowForm::Rgba;
  picture.palette.clear();
  if (facts.form == RowForm::Indexed) {
    // The palette's transparency is composed over the background once decoded.
    picture.palette_alpha.clear();
    for (int index = 0; index < facts.palette_count; ++index) {
      const png_color& colour = facts.palette[index];
      picture.palette.push_back({colour.red, colour.green, colour.blue});
      picture.palette_alpha.push_back(facts.alpha[index]);
    }
  } else if (facts.form == RowForm::Grey) {
    const int levels = 1 << facts.grey_bit_depth;
    for (int level = 0; level < levels; ++level) {
      const auto grey = static_cast<uint8_t>(level * 255 / (levels - 1));
      picture.palette.push_back({grey, grey, grey});
    }
    if (facts.transparent_grey >= 0 && facts.transparent_grey < levels) {
      picture.palette_alpha.assign(static_cast<size_t>(levels), 255);
      picture.palette_alpha[static_cast<size_t>(facts.transparent_grey)] = 0;
    }
  }
  picture.pixels.assign(facts.row_bytes * facts.height, 0);
  std::vector<png_bytep> rows(facts.height);
  for (size_t row = 0; row < rows.size(); ++row) {
    rows[row] = picture.pixels.data() + row * facts.row_bytes;
  }
  if (ReadPngRows(&session, rows.data()) != 0) {
    reason = session.reason;
    return DecodeStatus::Broken;
  }
  png_bytep profile = nullptr;
  png_uint_32 profile_length = 0;
  if (ReadPngProfile(&session, &profile, &profile_length) != 0) {
    ConvertToSrgb(profile, profile_length, picture);
  }
  return DecodeStatus::Done;
}

// The rows of an opaque PNG that is not interlaced, decoded from the input stream, again
// from its start for each pass.
class PngRows final : public WholePictureRows {
 public:
  PngRows(InputStream& input, const SizeLimits& limits) : input_(input), limits_(limits) {}
  ~PngRows() override { Close(); }
  PngRows(const PngRows&) = delete;
  PngRows& operator=(const PngRows&) = delete;

  // A new session at the file's start, its header read: false when the file is broken
  // there (or out of memory).
  bool Open() {
    Close();
    input_.SeekStart();
    session_ = PngSession{};
    session_.stream = &input_;
    facts_ = HeaderFacts{};
    facts_.limits = limits_;
    if (!CreateSession(session_, limits_, ReadPngFromStream)) {
      reason_ = "out of memory";
      return false;
    }
    if (ReadPngHeader(&session_, &facts_) != 0) {
      reason_ = session_.reason[0] != '\0' ? session_.reason : "the header no longer reads";
      return false;
    }
    row_.resize(facts_.row_bytes);
    return true;
  }
  const HeaderFacts& Facts() const { return facts_; }
  const std::string& Reason() const override { return reason_; }

 protected:
  bool Restart() override {
    const png_uint_32 width = facts_.width;
    const png_uint_32 height = facts_.height;
    if (!Open()) return false;
    if (facts_.width == width && facts_.height == height && facts_.form == RowForm::Rgba) return true;
    reason_ = "the picture changed between the passes";
    return false;
  }
  const uint8_t* NextRow() override {
    if (session_.png == nullptr || ReadPngRow(&session_, row_.data()) != 0) {
      reason_ = session_.reason;
      return nullptr;
    }
    return row_.data();
  }

 private:
  void Close() {
    if (session_.png != nullptr) {
      png_destroy_read_struct(&session_.png, session_.info != nullptr ? &session_.info : nullptr, nullptr);
    }
    session_.png = nullptr;
    session_.info = nullptr;
  }
  InputStream& input_;
  SizeLimits limits_;
  PngSession session_;
  HeaderFacts facts_;
  std::vector<uint8_t> row_;
  std::string reason_;
};

std::unique_ptr<WholePictureRows> Stream(InputStream& input, WholePicture& picture) {
  auto rows = std::make_unique<PngRows>(input, picture.limits);
  if (!rows->Open()) return nullptr;
  const HeaderFacts& facts = rows->Facts();
  const int64_t pixels = int64_t{facts.width} * facts.height;
  // Within the limits, the file as large as the data its rows need (as the whole decoding
  // checks), opaque RGB(A) rows and no profile to convert from: anything else is decoded
  // whole.
  if (facts.form != RowForm::Rgba || !facts.opaque || facts.interlaced || facts.profile ||
      pixels <= LargestPictureKept || !Within(picture.limits, facts.width, facts.height) ||
      !ClaimFitsFile(facts.width, facts.height, input.FileSize(), 1032 * 8 / 24)) {
    return nullptr;
  }
  picture.width = static_cast<int>(facts.width);
  picture.height = static_cast<int>(facts.height);
  picture.indexed = false;
  return rows;
}

}  // namespace

std::unique_ptr<WholePictureRows> StreamPng(InputStream& input, WholePicture& picture) {
  // Out of memory: the picture is decoded whole, which says so.
  return CatchingOutOfMemory([&] { return Stream(input, picture); }, nullptr);
}

DecodeStatus DecodePngBytes(const uint8_t* bytes, size_t size, WholePicture& picture,
                            std::string& reason) {
  return CatchingOutOfMemory([&] {
    // Only data that inflated to exactly the rows the header claims is stored: the checks of
    // that claim against the file's size hold for the larger file too.
    if (size < 8 || png_sig_cmp(bytes, 0, 8) != 0) return Decode(bytes, size, picture, reason);
    const std::optional<Rewritten> stored = WithDataStored(bytes, size);
    if (!stored) return Decode(bytes, size, picture, reason);
    return Decode(stored->bytes.get(), stored->size, picture, reason, true);
  });
}

std::string PngLibraryVersion() {
  return std::string("libpng ") + png_get_libpng_ver(nullptr) + " (zlib " + zlibVersion() + ", libdeflate " +
         LIBDEFLATE_VERSION_STRING + ")";
}

}  // namespace murv
