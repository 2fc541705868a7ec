// Pictures that a library decodes whole (PNG, JPEG, GIF, WebP, HEIC/AVIF, TIFF, BMP, TGA,
// 24-bit PCX): their size limits,
// their colours in the palette table, and their rows handed to the pixel sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "picture/error_codes.h"
#include "picture/picture_budget.h"
#include "picture/picture_records.h"
#include "picture/registry.h"
#include "formats/colour/colour_reduction.h"

namespace murv {

struct Reading;
class InputStream;

// The rows of a picture too large to keep whole, decoded again for each pass over them:
// four bytes a pixel, all opaque, one row after the other from the first.
class WholePictureRows : public PixelRows {
 public:
  // Back before the first row, the file read from its start again; false when it no
  // longer decodes (`Reason()` says why).
  bool Start() {
    next_row_ = 0;
    return Restart();
  }
  // The next row, width * 4 bytes, valid until the next call; nullptr when the file
  // breaks before it (`Reason()` says why).
  const uint8_t* Next() {
    ++next_row_;
    return NextRow();
  }
  virtual const std::string& Reason() const = 0;
  // Row `row` (from 0), starting again when it lies behind: for a library that asks for
  // rows in order, pass after pass. Past a break every row is black, and Broken() says so.
  const uint8_t* Row(int row) override;
  bool Broken() const { return broken_; }

 protected:
  virtual bool Restart() = 0;
  virtual const uint8_t* NextRow() = 0;

 private:
  int next_row_ = 0;
  bool broken_ = false;
  std::vector<uint8_t> black_;
};

// Pictures of more than this many pixels that a decoder can give row by row are not kept
// whole: as four bytes a pixel they would take more than 8 MiB.
constexpr int64_t LargestPictureKept = int64_t{1} << 21;
// A picture read by rows and reduced to its own palette keeps its colour numbers, a byte a
// pixel, from the analysis to the conversion up to this many pixels.
constexpr int64_t LargestReductionKept = int64_t{1} << 24;

// The dialog's limits: rows are 1024 pixels at most, as in every reader; the height limit
// keeps a whole picture in memory at 64 MiB or less. A batch run takes the budget's.
constexpr int MaximumWholeColumns = 1024;
constexpr int MaximumWholeRows = 16384;
// Source files are read whole; one larger than this is not a picture of at most that size.
constexpr size_t MaximumWholeFileSize = size_t{256} << 20;

struct WholePicture {
  // The whole file, when a decoder of rows read it and left the picture to the whole
  // decoding: that reads no file again.
  std::vector<uint8_t> file_bytes;
  // Given to the decoder: the largest picture it may decode. Beyond them it stops with
  // TooWide, TooHigh or TooLarge, width and height set to the size the file claims.
  SizeLimits limits;
  // Given to the decoder, when set: the size the picture will be scaled to once decoded at
  // `width` x `height`. A decoder that can decode smaller at once (JPEG) may then do so, to
  // no less than that size, and says by how much in `scale`.
  std::function<void(int width, int height, int& wanted_width, int& wanted_height)> wanted;
  int scale = 1;
  int full_width = 0;  // the size the file holds, when `scale` is above 1
  int full_height = 0;
  int width = 0;
  int height = 0;
  // Indexed: one colour number a pixel into `palette`, kept as the file has them (colour
  // numbers beyond the palette are white). Otherwise four bytes a pixel, red, green,
  // blue and alpha; alpha is composed over black before the colours are counted.
  bool indexed = false;
  std::vector<ColourValue> palette;
  // Indexed: each palette colour's alpha when some are transparent, empty when none is;
  // composed over the background when the picture is decoded.
  std::vector<uint8_t> palette_alpha;
  std::vector<uint8_t> pixels;
  // The frame of an animation (or page of a file of several) to decode, counted from 1,
  // set before the decoding; and how many the file holds, set by it.
  int frame = 1;
  int frame_count = 1;
  // Indexed: the colour number of the wholly transparent pixels, where the run keeps
  // them (-1: every pixel is drawn).
  int transparent = -1;
  // Four bytes a pixel: the alpha is kept, not composed, for a writer that takes it.
  bool alpha_kept = false;
  // Set instead of `pixels` for a picture too large to keep whole: its rows decoded again
  // for each pass, and the error of a file that breaks on the way.
  std::unique_ptr<WholePictureRows> rows;
  ErrorCode broken_code = ErrorCode::BrokenPng;
};

// What a library's decoding of a whole picture came to.
// NoSuchFrame: the file holds fewer frames than the one asked for (`frame_count` says how
// many).
enum class DecodeStatus : uint8_t { Done, Broken, TooWide, TooHigh, TooLarge, OutOfMemory, NoSuchFrame };

// The status for a size a file claims, TooWide, TooHigh or TooLarge beyond the limits, and
// Done within them; the size is kept in the picture for the message.
DecodeStatus ClaimedSize(WholePicture& picture, int64_t width, int64_t height);

// Whether a picture of this size can come from a file of `file_size` bytes whose
// compressed data gives at most `pixels_per_byte` pixels a byte (a small picture always
// can). A header that claims more would have memory set aside for a picture the file cannot
// hold. The sizes are within a reader's limits, so the product does not overflow.
inline bool ClaimFitsFile(int64_t width, int64_t height, uint64_t file_size, int64_t pixels_per_byte) {
  constexpr int64_t SmallPicture = int64_t{1} << 20;
  return width * height <= pixels_per_byte * static_cast<int64_t>(file_size) + SmallPicture;
}
// The reason for a picture refused by ClaimFitsFile.
std::string ClaimBeyondFile(int64_t width, int64_t height, uint64_t file_size);

// A library's decoding of a file in memory; `reason` in the library's words when broken.
using WholePictureDecoder = DecodeStatus (*)(const uint8_t* bytes, size_t size,
                                             WholePicture& picture, std::string& reason);

// A library's decoding of a file row by row from the input stream (at its start): the rows
// of a picture of more than LargestPictureKept pixels, opaque, that it can decode so, its
// size set in `picture` (within its limits); nullptr for every other file, which is then
// decoded whole. The rows read `input` as it is opened for each pass.
using WholePictureStreamer = std::unique_ptr<WholePictureRows> (*)(InputStream& input, WholePicture& picture);

// A library's decoding, `decode()`, with `out_of_memory` as its answer when memory runs
// out on the way.
template <typename Decode>
std::invoke_result_t<Decode> CatchingOutOfMemory(Decode decode, std::invoke_result_t<Decode> out_of_memory) {
  try {
    return decode();
  } catch (const std::bad_alloc&) {
    return out_of_memory;
  }
}

// The same with running out of memory as the decoding's status.
template <typename Decode>
DecodeStatus CatchingOutOfMemory(Decode decode) {
  return CatchingOutOfMemory(decode, DecodeStatus::OutOfMemory);
}

// Gives every pixel of a picture with alpha full alpha, its colour composed over black;
// an indexed picture is left as it is. Done once when a picture is decoded.
void ComposeOverBlack(WholePicture& whole);
// The same over another colour: a batch run's background (--background).
void ComposeOver(WholePicture& whole, uint8_t red, uint8_t green, uint8_t blue);

// The source file read whole and decoded, or a fatal error (`broken_code` for a broken
// file or one too large to be a picture within the limits). The picture lives in the
// context's memory until the next one is decoded.
// A picture of more than LargestPictureKept pixels that `streamer` (when given) can decode
// row by row is not kept whole: its rows are decoded again for each pass.
WholePicture& ReadWholePicture(Reading& context, WholePictureDecoder decoder, ErrorCode broken_code,
                              DestinationKind destination, WholePictureStreamer streamer = nullptr);

// The place in the run's memory for a picture a reader reads whole itself (no library's
// decoding, so read anew each pass): the last picture there is let go first.
WholePicture& EmptiedWholePicture(Reading& context);

// In the dialog error 14 for a picture wider than 1024 columns, 23 for one higher than
// 16384 rows; in a batch run 25 beyond the budget (all fatal); true when the size is within
// the limits.
bool CheckWholePictureSize(Reading& context, int width, int height, DestinationKind destination);

// The whole-picture colour stage, which the driver puts behind a reader of a picture decoded
// whole. Analysis pass: Rows, Columns, and in the palette the colours defined and used. A
// picture of more than 256 colours is reduced to 256; the report counts those.
void ScanWholePicture(Reading& context, WholePicture& whole, PictureInfo& picture,
                      PaletteTable& palette, DestinationKind destination);

// Conversion: every row to the pixel sink, with the progress lines and the early stop of a
// key press. A picture of more than 256 colours goes as each pixel's own colour to a writer
// that takes true colour, and reduced as in the analysis pass to the others.
void DecodeWholePicture(Reading& context, WholePicture& whole, const PaletteTable& palette,
                        DestinationKind destination);

// The reader entry of a file that `Decoder` decodes whole; `BrokenCode` is the error of a
// file it cannot read. The picture stays in the run's memory for the colour stage.
template <WholePictureDecoder Decoder, ErrorCode BrokenCode, WholePictureStreamer Streamer = nullptr>
WholePicture* ReadWholeFile(Reading& context, DestinationKind destination) {
  return &ReadWholePicture(context, Decoder, BrokenCode, destination, Streamer);
}

// The reader's entries of a format that `Decoder` decodes whole (and `Streamer`, when
// given, row by row), for its registry entry.
template <WholePictureDecoder Decoder, ErrorCode BrokenCode, WholePictureStreamer Streamer = nullptr>
inline constexpr ReaderEntries WholeFileReader{.whole = ReadWholeFile<Decoder, BrokenCode, Streamer>};

}  // namespace murv
