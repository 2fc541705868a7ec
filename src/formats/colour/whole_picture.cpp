#include "formats/colour/whole_picture.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "console/errors.h"
#include "formats/colour/picture_memory.h"
#include "formats/stage.h"
#include "console/size_check.h"
#include "formats/geometry/resample.h"
#include "formats/row_hand_over.h"

namespace murv {

namespace {


PixelPicture AsPixels(const WholePicture& whole) {
  return {whole.pixels.data(), whole.width, whole.height, PixelLayout::Rgba, whole.rows.get()};
}

// Hands every row of the picture, four bytes a pixel, to `take(row, pixels)`, rows from 0,
// until `take` says false; rows not kept are decoded again, and a file that breaks on the
// way is a fatal error.
template <typename Take>
void ForEachRow(Reading& context, const WholePicture& whole, DestinationKind destination, Take take) {
  const size_t row_bytes = 4 * static_cast<size_t>(whole.width);
  if (whole.rows == nullptr) {
    for (int row = 0; row < whole.height; ++row) {
      if (!take(row, whole.pixels.data() + static_cast<size_t>(row) * row_bytes)) return;
    }
    return;
  }
  WholePictureRows& rows = *whole.rows;
  bool whole_file = rows.Start();
  for (int row = 0; row < whole.height && whole_file; ++row) {
    const uint8_t* pixels = rows.Next();
    whole_file = pixels != nullptr;
    if (whole_file && !take(row, pixels)) return;
  }
  if (!whole_file) ReportError(context, whole.broken_code, Severity::Fatal, destination, rows.Reason());
}

// The distinct colours of a picture not kept whole, at most 256, in the order they first
// occur (as CollectExactColours finds them), counted row by row.
class ExactColours {
 public:
  // False when the row brings the colours past 256.
  bool Add(const uint8_t* pixels, int width) {
    for (int column = 0; column < width; ++column, pixels += 4) {
      const uint32_t key = Key(pixels);
      if (key == last_key_) continue;
      if (Find(key) < 0) return false;
      last_key_ = key;
    }
    return true;
  }
  // The colour numbers of a row whose colours were all added.
  void Number(const uint8_t* pixels, int width, uint8_t* colours) {
    for (int column = 0; column < width; ++column, pixels += 4) colours[column] = static_cast<uint8_t>(Find(Key(pixels)));
  }
  const std::vector<ColourValue>& Palette() const { return palette_; }

 private:
  static uint32_t Key(const uint8_t* pixel) {
    return (uint32_t{pixel[0]} << 16) | (uint32_t{pixel[1]} << 8) | pixel[2];
  }
  // The colour's number, a new one for a colour not seen before; -1 past 256 colours.
  int Find(uint32_t key) {
    size_t slot = (key * 0x9E3779B1u) >> (32 - SlotBits);
    for (;; slot = (slot + 1) & (Slots - 1)) {
      if (numbers_[slot] < 0) break;
      if (keys_[slot] == key) return numbers_[slot];
    }
    if (palette_.size() == 256) return -1;
    keys_[slot] = key;
    numbers_[slot] = static_cast<int16_t>(palette_.size());
    palette_.push_back({static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key)});
    return numbers_[slot];
  }
  static constexpr int SlotBits = 10;
  static constexpr size_t Slots = size_t{1} << SlotBits;
  std::array<uint32_t, Slots> keys_{};
  std::array<int16_t, Slots> numbers_ = [] {
    std::array<int16_t, Slots> empty{};
    empty.fill(-1);
    return empty;
  }();
  std::vector<ColourValue> palette_;
  uint32_t last_key_ = 0xFFFFFFFFu;
};

// The picture's distinct colours when it has at most 256, as CollectExactColours finds
// them (the colour numbers only for a picture kept whole); false otherwise.
bool ExactPalette(Reading& context, const WholePicture& whole, DestinationKind destination,
                  ReducedPicture& reduced, ExactColours& exact) {
  if (whole.rows == nullptr) return CollectExactColours(AsPixels(whole), 256, reduced);
  bool few = true;
  ForEachRow(context, whole, destination, [&](int, const uint8_t* pixels) { return few = exact.Add(pixels, whole.width); });
  if (few) reduced.palette = exact.Palette();
  return few;
}

// The picture sampled at `width` x `height`, the nearest pixel of each, as ResampleNearest
// takes it.
std::vector<uint8_t> SampledPicture(Reading& context, const WholePicture& whole, int width, int height,
                                    DestinationKind destination) {
  std::vector<uint8_t> sample(static_cast<size_t>(width) * height * 4);
  if (whole.rows == nullptr) {
    ResampleNearest(whole.pixels.data(), whole.width, whole.height, 4, sample.data(), width, height);
    return sample;
  }
  std::vector<uint8_t> line(4 * static_cast<size_t>(width));
  int target = 0;
  ForEachRow(context, whole, destination, [&](int row, const uint8_t* pixels) {
    for (; target < height && (2 * int64_t{target} + 1) * whole.height / (2 * int64_t{height}) == row; ++target) {
      ResampleNearest(pixels, whole.width, 1, 4, sample.data() + static_cast<size_t>(target) * width * 4, width, 1);
    }
    return target < height;
  });
  return sample;
}

// A cheap summary of bytes, eight at a time, multiplied and mixed in four lanes that do
// not wait for each other; the bytes may come in pieces of any size.
class Fingerprinter {
 public:
  explicit Fingerprinter(uint64_t seed) {
    for (size_t lane = 0; lane < Lanes; ++lane) hash_[lane] = (0x9E3779B97F4A7C15u + lane) ^ seed;
  }
  void Add(const uint8_t* data, size_t size) {
    while (pending_count_ > 0 && pending_count_ < Stride && size > 0) {
      pending_[pending_count_++] = *data++;
      --size;
    }
    if (pending_count_ == Stride) {
      Mix(pending_);
      pending_count_ = 0;
    }
    for (; size >= Stride; data += Stride, size -= Stride) Mix(data);
    for (; size > 0; --size) pending_[pending_count_++] = *data++;
  }
  uint64_t Value() const {
    uint64_t hash = hash_[0];
    for (size_t lane = 1; lane < Lanes; ++lane) hash = (hash ^ hash_[lane]) * 0xFF51AFD7ED558CCDu;
    for (size_t index = 0; index < pending_count_; ++index) {
      hash = (hash ^ pending_[index]) * 0x100000001B3u;
    }
    return hash;
  }

 private:
  static constexpr size_t Lanes = 4;
  static constexpr size_t Stride = 8 * Lanes;
  void Mix(const uint8_t* bytes) {
    for (size_t lane = 0; lane < Lanes; ++lane) {
      uint64_t word = 0;
      std::memcpy(&word, bytes + 8 * lane, sizeof word);
      uint64_t hash = (hash_[lane] ^ word) * 0xFF51AFD7ED558CCDu;
      hash_[lane] = hash ^ (hash >> 32);
    }
  }
  uint64_t hash_[Lanes];
  uint8_t pending_[Stride] = {};
  size_t pending_count_ = 0;
};

// The bytes' fingerprint at once; the same as a Fingerprinter of `seed` given them in pieces.
uint64_t Fingerprint(const std::vector<uint8_t>& bytes, uint64_t seed) {
  Fingerprinter fingerprinter(seed);
  fingerprinter.Add(bytes.data(), bytes.size());
  return fingerprinter.Value();
}

// Hands the source file to `take` from its start, piece by piece; false (after the pieces
// up to there) when it is larger than MaximumWholeFileSize.
template <typename Take>
bool WalkSource(InputStream& input, Take take) {
  input.SeekStart();
  size_t size = 0;
  for (;;) {
    size_t available = 0;
    const uint8_t* buffered = input.Buffered(available);
    if (available == 0) {
      const uint8_t byte = input.ReadByte();
      if (input.AtEnd()) return true;
      ++size;
      take(&byte, 1);
      continue;
    }
    if (size + available > MaximumWholeFileSize) return false;
    size += available;
    take(buffered, available);
    input.Skip(available);
  }
}

// Whether the source file is the one the memory's picture was decoded from, read through
// without keeping it.
bool SourceUnchanged(InputStream& input, const PictureMemory& memory) {
  if (input.FileSize() != memory.source_size) return false;
  Fingerprinter fingerprinter(0);
  size_t size = 0;
  const bool whole = WalkSource(input, [&](const uint8_t* data, size_t count) {
    fingerprinter.Add(data, count);
    size += count;
  });
  return whole && size == memory.source_size && fingerprinter.Value() == memory.source_fingerprint;
}

// The reduction both passes make: the same picture gives the same colours each time, so
// the analysis pass's is remembered and used again for the same pixels and the same care.
const ReducedPicture& Reduce(Reading& context, const WholePicture& whole,
                             DestinationKind destination) {
  PictureMemory& memory = context.Memory();
  const uint64_t fingerprint = Fingerprint(whole.pixels, whole.pixels.size());
  const ColourEffort effort = context.Ask().PaletteCare();
  if (memory.valid && memory.fingerprint == fingerprint && memory.width == whole.width &&
      memory.height == whole.height && memory.effort == effort) {
    return memory.reduced;
  }
  memory.valid = false;
  ReductionOptions options;
  options.maximum_colours = 256;
  options.dithering = Dithering::On;
  options.effort = effort;
  options.workspace = &memory.workspace;
  if (ReduceColours(AsPixels(whole), options, memory.reduced) != ReductionResult::Done) {
    ReportError(context, ErrorCode::OutOfMemory, Severity::Fatal, destination);
  }
  memory.fingerprint = fingerprint;
  memory.width = whole.width;
  memory.height = whole.height;
  memory.effort = effort;
  memory.valid = true;
  return memory.reduced;
}

// The palette of a large picture with more than 256 colours, chosen from a sample of its
// pixels at most `largest_side` a side; the colours the sample uses are marked.
void ChoosePaletteFromPreview(Reading& context, const WholePicture& whole, PaletteTable& palette,
                              int largest_side, DestinationKind destination) {
  context.Memory().valid = false;
  ReducedPicture reduced;
  ExactColours exact;
  std::array<bool, 256> used{};
  if (ExactPalette(context, whole, destination, reduced, exact)) {
    // Every colour found is used.
    for (size_t index = 0; index < reduced.palette.size(); ++index) used[index] = true;
  } else {
    const double factor = std::min(1.0, static_cast<double>(largest_side) / std::max(whole.width, whole.height));
    const int width = std::max(1, static_cast<int>(whole.width * factor));
    const int height = std::max(1, static_cast<int>(whole.height * factor));
    // A sample of the pixels is enough to choose colours from.
    const std::vector<uint8_t> preview = SampledPicture(context, whole, width, height, destination);
    ReductionOptions options;
    if (ReduceColours({preview.data(), width, height, PixelLayout::Rgba}, options, reduced) !=
            ReductionResult::Done) {
      ReportError(context, ErrorCode::OutOfMemory, Severity::Fatal, destination);
    }
    for (uint8_t colour : reduced.colours) used[colour] = true;
  }
  for (size_t index = 0; index < reduced.palette.size() && index < 256; ++index) {
    const ColourValue& colour = reduced.palette[index];
    palette[static_cast<int>(index)] = {colour.Red, colour.Green, colour.Blue, true, used[index]};
  }
}

// The fingerprint a reduction of a picture read by rows is remembered by: its file's.
uint64_t RowsFingerprint(const PictureMemory& memory) { return memory.source_fingerprint ^ 0x5EC0DEDu; }

// Whether the analysis pass reduced this picture (and remembers it).
bool ReductionRemembered(const Reading& context, const WholePicture& whole) {
  const PictureMemory& memory = context.Memory();
  return memory.valid && memory.width == whole.width && memory.height == whole.height &&
         memory.fingerprint == Fingerprint(whole.pixels, whole.pixels.size());
}

// Rows are handed over after their progress line is ended; there is nothing to make first.
template <typename HandRow>
void HandOverRows(Reading& context, int height, DestinationKind destination, HandRow hand_row) {
  HandOverRows(context, height, destination, [](int) {}, hand_row);
}

// The rows of a picture one after another from the first (rows from 1), four bytes a
// pixel; rows not kept are decoded again, and a file that breaks on the way is a fatal error.
class RowsInTurn {
 public:
  RowsInTurn(Reading& context, const WholePicture& whole, DestinationKind destination)
      : context_(context), whole_(whole), destination_(destination) {
    if (whole.rows != nullptr && !whole.rows->Start()) Broken();
  }
  const uint8_t* Row(int row) {
    if (whole_.rows == nullptr) return whole_.pixels.data() + static_cast<size_t>(row - 1) * whole_.width * 4;
    const uint8_t* pixels = whole_.rows->Next();
    if (pixels == nullptr) Broken();
    return pixels;
  }

 private:
  void Broken() {
    ReportError(context_, whole_.broken_code, Severity::Fatal, destination_, whole_.rows->Reason());
  }
  Reading& context_;
  const WholePicture& whole_;
  DestinationKind destination_;
};

// The palette of a picture not kept whole within the dialog's size, the one Reduce chooses
// for the same pixels, from its rows: its exact colours, or those chosen from its histogram
// and marked where the mapped rows use them. The rows are decoded again for each pass.
void ScanRows(Reading& context, const WholePicture& whole, PaletteTable& palette, DestinationKind destination) {
  context.Memory().valid = false;
  ReducedPicture reduced;
  ExactColours exact;
  const bool few = ExactPalette(context, whole, destination, reduced, exact);
  ReductionOptions options;
  options.workspace = &context.Memory().workspace;
  options.effort = context.Ask().PaletteCare();
  if (!few && PaletteFromRows(*whole.rows, whole.width, whole.height, options, reduced.palette) !=
                  ReductionResult::Done) {
    ReportError(context, ErrorCode::OutOfMemory, Severity::Fatal, destination);
  }
  if (whole.rows->Broken()) ReportError(context, whole.broken_code, Severity::Fatal, destination, whole.rows->Reason());
  for (size_t index = 0; index < reduced.palette.size() && index < 256; ++index) {
    const ColourValue& colour = reduced.palette[index];
    palette[static_cast<int>(index)] = {colour.Red, colour.Green, colour.Blue, true, false};
  }
  std::array<bool, 256> used{};
  std::vector<uint8_t> colours(static_cast<size_t>(whole.width));
  std::optional<RowMapper> mapper;
  if (!few) mapper.emplace(reduced.palette, whole.width, whole.height, options);
  // The colour numbers of a picture up to LargestReductionKept are kept for the conversion,
  // which then neither decodes nor maps the rows again.
  PictureMemory& memory = context.Memory();
  const bool kept = !few && int64_t{whole.width} * whole.height <= LargestReductionKept;
  if (kept) memory.reduced.colours.resize(static_cast<size_t>(whole.width) * static_cast<size_t>(whole.height));
  RowsInTurn rows(context, whole, destination);
  int rows_mapped = 0;
  HandOverRows(context, whole.height, destination, [&](int row) {
    ++rows_mapped;
    uint8_t* numbers =
        kept ? memory.reduced.colours.data() + static_cast<size_t>(row - 1) * whole.width : colours.data();
    if (few) {
      exact.Number(rows.Row(row), whole.width, numbers);
    } else {
      mapper->Map(rows.Row(row), numbers);
    }
    for (int column = 0; column < whole.width; ++column) used[numbers[column]] = true;
  });
  for (int colour = 0; colour < 256; ++colour) {
    if (used[colour]) palette[colour].Used = true;
  }
  if (kept && rows_mapped == whole.height) {
    memory.reduced.palette = std::move(reduced.palette);
    memory.fingerprint = RowsFingerprint(memory);
    memory.width = whole.width;
    memory.height = whole.height;
    memory.effort = options.effort;
    memory.valid = true;
  }
}

void EmitColourNumbers(Reading& context, const WholePicture& whole, const uint8_t* colours,
                       DestinationKind destination) {
  HandOverRows(context, whole.height, destination, [&](int row) {
    context.sink.EmitPixels(1, row, colours + static_cast<size_t>(row - 1) * whole.width,
                            whole.width);
  });
}

// The rows of a picture not kept whole mapped to `given` as they come, each handed on at
// once: as ReduceColours maps the same pixels to the palette it chose.
void EmitMappedRows(Reading& context, const WholePicture& whole, const std::vector<ColourValue>& given,
                    DestinationKind destination) {
  if (given.empty()) ReportError(context, ErrorCode::OutOfMemory, Severity::Fatal, destination);
  ReductionOptions options;
  options.workspace = &context.Memory().workspace;
  options.effort = context.Ask().PaletteCare();
  RowMapper mapper(given, whole.width, whole.height, options);
  std::vector<uint8_t> colours(static_cast<size_t>(whole.width));
  RowsInTurn rows(context, whole, destination);
  HandOverRows(context, whole.height, destination, [&](int row) {
    mapper.Map(rows.Row(row), colours.data());
    context.sink.EmitPixels(1, row, colours.data(), whole.width);
  });
}

// The whole source file; false when it is larger than MaximumWholeFileSize.
bool ReadWholeSource(InputStream& input, std::vector<uint8_t>& bytes) {
  bytes.clear();
  // Room for the whole file at once; a file that grows while it is read still fits.
  bytes.reserve(static_cast<size_t>(std::min<uint64_t>(input.FileSize(), MaximumWholeFileSize)));
  return WalkSource(input, [&bytes](const uint8_t* data, size_t count) {
    bytes.insert(bytes.end(), data, data + count);
  });
}

// Reports every status but Done as a fatal error: `broken_code` with the library's reason,
// a size beyond the limits as CheckPictureSize does, 24 out of memory, 35 a frame the file
// does not hold.
void ReportDecodeStatus(Reading& context, DecodeStatus status, const WholePicture& picture,
                        ErrorCode broken_code, const std::string& reason, DestinationKind destination) {
  switch (status) {
    case DecodeStatus::Done:
      return;
    case DecodeStatus::Broken:
      ReportError(context, broken_code, Severity::Fatal, destination, reason);
      return;
    case DecodeStatus::TooWide:
    case DecodeStatus::TooHigh:
    case DecodeStatus::TooLarge:
      // The decoder left the size the file claims in the picture.
      CheckPictureSize(context, picture.limits, picture.width, picture.height, destination);
      ReportError(context, status == DecodeStatus::TooHigh ? ErrorCode::TooHigh : ErrorCode::TooWide,
                  Severity::Fatal, destination);
      return;
    case DecodeStatus::OutOfMemory:
      ReportError(context, ErrorCode::OutOfMemory, Severity::Fatal, destination);
      return;
    case DecodeStatus::NoSuchFrame:
      ReportError(context, ErrorCode::NoSuchFrame, Severity::Fatal, destination,
                  std::to_string(picture.frame) + " (het bestand heeft er " +
                      std::to_string(picture.frame_count) + ")");
      return;
  }
}

// Whether the run scales this picture: then it is reduced after scaling.
bool ToBeScaled(const Reading& context, const WholePicture& whole) {
  if (whole.scale > 1) return true;
  if (!context.wanted_size) return false;
  int wanted_width = 0;
  int wanted_height = 0;
  context.wanted_size(whole.width, whole.height, wanted_width, wanted_height);
  return wanted_width != whole.width || wanted_height != whole.height;
}

// An indexed picture's colours less than half covered as one colour number of their own,
// black; the other colours keep their own colour, as the edge of a picture scaled does.
// False when no colour is less than half covered.
bool KeepTransparentColour(WholePicture& whole) {
  int transparent = -1;
  std::array<uint8_t, 256> number{};
  for (int colour = 0; colour < 256; ++colour) number[colour] = static_cast<uint8_t>(colour);
  bool merged = false;
  for (size_t colour = 0; colour < whole.palette_alpha.size() && colour < whole.palette.size(); ++colour) {
    if (whole.palette_alpha[colour] >= 128) continue;
    if (transparent < 0) transparent = static_cast<int>(colour);
    number[colour] = static_cast<uint8_t>(transparent);
    merged = merged || static_cast<int>(colour) != transparent;
  }
  whole.palette_alpha.clear();
  if (transparent < 0) return false;
  if (merged) {
    for (uint8_t& pixel : whole.pixels) pixel = number[pixel];
  }
  whole.palette[static_cast<size_t>(transparent)] = {0, 0, 0};
  whole.transparent = transparent;
  return true;
}

// A picture of four bytes a pixel with pixels less than half covered as an indexed one:
// those take a colour number of their own after the others' colours, black, and the rest
// keep their own colour, as the edge of a picture scaled does, reduced to at most 255
// colours. Only where a reduction is wanted: for a PNG the colours must stay exact. False
// when no pixel is less than half covered (every pixel then has its own colour), or the
// colours would not stay exact where they must.
bool KeepTransparentPixels(Reading& context, WholePicture& whole, bool reduce) {
  std::vector<size_t> left_out;
  const uint8_t* first_drawn = nullptr;
  for (size_t index = 0; index + 3 < whole.pixels.size(); index += 4) {
    if (whole.pixels[index + 3] < 128) {
      left_out.push_back(index / 4);
      continue;
    }
    whole.pixels[index + 3] = 255;
    if (first_drawn == nullptr) first_drawn = &whole.pixels[index];
  }
  if (left_out.empty()) return false;
  // The pixels left out take a colour a drawn pixel has, so that they add none.
  const std::array<uint8_t, 3> stand_in =
      first_drawn != nullptr ? std::array<uint8_t, 3>{first_drawn[0], first_drawn[1], first_drawn[2]}
                             : std::array<uint8_t, 3>{0, 0, 0};
  for (size_t pixel : left_out) {
    std::memcpy(&whole.pixels[4 * pixel], stand_in.data(), 3);
    whole.pixels[4 * pixel + 3] = 255;
  }
  ReducedPicture reduced;
  bool kept = CollectExactColours(AsPixels(whole), 255, reduced);
  if (!kept && reduce) {
    ReductionOptions options;
    options.maximum_colours = 255;
    options.workspace = &context.Memory().workspace;
    kept = ReduceColours(AsPixels(whole), options, reduced) == ReductionResult::Done;
  }
  if (!kept) {
    for (size_t pixel : left_out) std::memset(&whole.pixels[4 * pixel], 0, 3);  // on black
    return false;
  }
  const uint8_t transparent = static_cast<uint8_t>(reduced.palette.size());
  reduced.palette.push_back({0, 0, 0});
  for (size_t pixel : left_out) reduced.colours[pixel] = transparent;
  whole.indexed = true;
  whole.palette = std::move(reduced.palette);
  whole.pixels = std::move(reduced.colours);
  whole.palette_alpha.clear();
  whole.transparent = transparent;
  return true;
}

// An indexed picture as four bytes a pixel, each colour with its alpha (colour numbers
// beyond the palette white).
void ExpandToRgba(WholePicture& whole) {
  std::vector<uint8_t> pixels(4 * whole.pixels.size());
  for (size_t index = 0; index < whole.pixels.size(); ++index) {
    const uint8_t colour = whole.pixels[index];
    const ColourValue value = colour < whole.palette.size() ? whole.palette[colour] : ColourValue{255, 255, 255};
    const uint8_t alpha = colour < whole.palette_alpha.size() ? whole.palette_alpha[colour] : 255;
    pixels[4 * index] = value.Red;
    pixels[4 * index + 1] = value.Green;
    pixels[4 * index + 2] = value.Blue;
    pixels[4 * index + 3] = alpha;
  }
  whole.pixels = std::move(pixels);
  whole.indexed = false;
  whole.palette.clear();
  whole.palette_alpha.clear();
}

// Whether every pixel of four bytes has alpha 255: two pixels at a time, all of them
// and-ed together, so that the loop needs no branch.
bool EveryPixelOpaque(const std::vector<uint8_t>& pixels) {
  constexpr uint64_t Alphas = 0xFF000000FF000000u;
  const size_t size = pixels.size() / 8 * 8;
  uint64_t all = Alphas;
  for (size_t index = 0; index < size; index += 8) {
    uint64_t two = 0;
    std::memcpy(&two, pixels.data() + index, sizeof two);
    all &= two;
  }
  bool opaque = (all & Alphas) == Alphas;
  for (size_t index = size + 3; index < pixels.size(); index += 4) opaque = opaque && pixels[index] == 255;
  return opaque;
}

// Transparent pixels as the run wants them where the destination leaves them out (PNG,
// sixel): a PNG keeps each pixel's alpha, and so does a picture the run scales (the
// geometry stage decides after scaling which pixels stay out); a sixel of the picture's
// own size gets a colour number of its own for them. Otherwise on the background, black or
// a batch run's --background.
void PlaceTransparentPixels(Reading& context, WholePicture& whole) {
  // Every pixel opaque (a JPEG, a PNG without alpha): nothing to place, nothing to compose.
  if (!whole.indexed && EveryPixelOpaque(whole.pixels)) return;
  const DestinationKind keeping = context.Ask().TransparencyKeptFor();
  const bool scaled = ToBeScaled(context, whole);
  // A registered destination that keeps transparency (TERM) takes each pixel's colour.
  const bool true_colour = keeping == DestinationKind::Png || keeping == DestinationKind::Registered;
  if (true_colour || (keeping != DestinationKind::Analysis && scaled)) {
    // A PNG keeps every pixel's own alpha: a palette whose colours are partly transparent
    // becomes four bytes a pixel for it.
    const bool partly = std::any_of(whole.palette_alpha.begin(), whole.palette_alpha.end(),
                                    [](uint8_t alpha) { return alpha != 0 && alpha != 255; });
    if (whole.indexed && partly) ExpandToRgba(whole);
    for (size_t index = 3; !whole.indexed && index < whole.pixels.size() && !whole.alpha_kept; index += 4) {
      whole.alpha_kept = whole.pixels[index] != 255;
    }
    // Kept, or every pixel opaque: nothing to place.
    if (whole.alpha_kept || !whole.indexed) return;
  }
  if (keeping != DestinationKind::Analysis && (whole.indexed || !scaled)) {
    if (whole.indexed ? KeepTransparentColour(whole)
                      : KeepTransparentPixels(context, whole, keeping == DestinationKind::Sixel)) {
      return;
    }
  }
  const BackgroundColour background = context.Background();
  ComposeOver(whole, background.red, background.green, background.blue);
}

}  // namespace

const uint8_t* WholePictureRows::Row(int row) {
  if (!broken_ && row < next_row_) broken_ = !Start();
  while (!broken_) {
    const bool wanted = next_row_ == row;
    const uint8_t* pixels = Next();
    broken_ = pixels == nullptr;
    if (!broken_ && wanted) return pixels;
  }
  // Past a break: black, opaque, for rows of up to 65536 pixels.
  if (black_.empty()) {
    black_.assign(size_t{4} << 16, 0);
    for (size_t index = 3; index < black_.size(); index += 4) black_[index] = 255;
  }
  return black_.data();
}

void ComposeOverBlack(WholePicture& whole) { ComposeOver(whole, 0, 0, 0); }

void ComposeOver(WholePicture& whole, uint8_t red, uint8_t green, uint8_t blue) {
  const uint8_t background[3] = {red, green, blue};
  if (whole.indexed) {
    for (size_t index = 0; index < whole.palette_alpha.size() && index < whole.palette.size(); ++index) {
      const int alpha = whole.palette_alpha[index];
      ColourValue& colour = whole.palette[index];
      uint8_t* const components[3] = {&colour.Red, &colour.Green, &colour.Blue};
      for (int component = 0; component < 3; ++component) {
        *components[component] = static_cast<uint8_t>(
            (*components[component] * alpha + background[component] * (255 - alpha) + 127) / 255);
      }
    }
    whole.palette_alpha.clear();
    return;
  }
  for (size_t index = 0; index + 3 < whole.pixels.size(); index += 4) {
    const uint8_t alpha = whole.pixels[index + 3];
    if (alpha == 255) continue;
    for (size_t component = 0; component < 3; ++component) {
      uint8_t& value = whole.pixels[index + component];
      value = static_cast<uint8_t>((value * alpha + background[component] * (255 - alpha) + 127) / 255);
    }
    whole.pixels[index + 3] = 255;
  }
}

namespace {

// A picture of more than LargestPictureKept pixels that `streamer` decodes row by row: its
// rows in the memory instead of its pixels, and true. False for every other file.
bool ReadAsRows(Reading& context, WholePictureDecoder decoder, WholePictureStreamer streamer,
                ErrorCode broken_code) {
  PictureMemory& memory = context.Memory();
  if (context.source_frame != 1) return false;
  Fingerprinter fingerprinter(0);
  size_t size = 0;
  const bool whole_file = WalkSource(context.input, [&](const uint8_t* data, size_t count) {
    fingerprinter.Add(data, count);
    size += count;
  });
  if (!whole_file) return false;
  memory.decoder = nullptr;
  memory.picture = WholePicture{};
  WholePicture& whole = memory.picture;
  whole.limits = ReadingLimits(context, MaximumWholeRows);
  whole.wanted = context.wanted_size;
  context.input.SeekStart();
  std::unique_ptr<WholePictureRows> rows = streamer(context.input, whole);
  if (rows == nullptr || whole.indexed) return false;
  whole.rows = std::move(rows);
  whole.broken_code = broken_code;
  memory.source_fingerprint = fingerprinter.Value();
  memory.source_size = size;
  memory.decoder = decoder;
  memory.frame = context.source_frame;
  return true;
}

}  // namespace

WholePicture& ReadWholePicture(Reading& context, WholePictureDecoder decoder, ErrorCode broken_code,
                               DestinationKind destination, WholePictureStreamer streamer) {
  PictureMemory& memory = context.Memory();
  // The file is read every pass, so that one changed in between is decoded anew.
  if (memory.decoder == decoder && memory.frame == context.source_frame &&
      SourceUnchanged(context.input, memory)) {
    return memory.picture;
  }
  // A file larger than any picture needs is not read at all (a sparse file of gigabytes
  // costs nothing); one that grows while it is read stops where the limit is.
  const uint64_t file_size = context.input.FileSize();
  if (streamer != nullptr && file_size <= MaximumWholeFileSize && ReadAsRows(context, decoder, streamer, broken_code)) {
    return memory.picture;
  }
  std::vector<uint8_t> bytes = std::move(memory.picture.file_bytes);
  memory.picture.file_bytes = {};
  if (bytes.empty() && (file_size > MaximumWholeFileSize || !ReadWholeSource(context.input, bytes))) {
    ReportError(context, broken_code, Severity::Fatal, destination,
                "file of " + std::to_string(std::max<uint64_t>(file_size, bytes.size())) + " bytes, more than the " +
                    std::to_string(MaximumWholeFileSize >> 20) + " MiB a picture may take");
  }
  // Seed 0, as SourceUnchanged reads the file through.
  const uint64_t fingerprint = Fingerprint(bytes, 0);
  memory.decoder = nullptr;
  memory.picture = WholePicture{};  // the last picture goes before the next is decoded
  memory.picture.limits = ReadingLimits(context, MaximumWholeRows);
  memory.picture.wanted = context.wanted_size;
  memory.picture.frame = context.source_frame;
  std::string reason;
  const DecodeStatus status = decoder(bytes.data(), bytes.size(), memory.picture, reason);
  ReportDecodeStatus(context, status, memory.picture, broken_code, reason, destination);
  // Once here, so that both passes see (and fingerprint) the same pixels.
  PlaceTransparentPixels(context, memory.picture);
  memory.source_fingerprint = fingerprint;
  memory.source_size = bytes.size();
  memory.decoder = decoder;
  memory.frame = context.source_frame;
  return memory.picture;
}

WholePicture& EmptiedWholePicture(Reading& context) {
  PictureMemory& memory = context.Memory();
  memory.decoder = nullptr;
  memory.picture = WholePicture{};
  return memory.picture;
}

bool CheckWholePictureSize(Reading& context, int width, int height, DestinationKind destination) {
  CheckPictureSize(context, ReadingLimits(context, MaximumWholeRows), width, height, destination);
  return true;
}

std::string ClaimBeyondFile(int64_t width, int64_t height, uint64_t file_size) {
  return "the header claims " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels, more than a file of " + std::to_string(file_size) + " bytes can hold";
}

DecodeStatus ClaimedSize(WholePicture& picture, int64_t width, int64_t height) {
  if (Within(picture.limits, width, height)) return DecodeStatus::Done;
  picture.width = static_cast<int>(std::min<int64_t>(width, INT32_MAX));
  picture.height = static_cast<int>(std::min<int64_t>(height, INT32_MAX));
  if (width > picture.limits.columns) return DecodeStatus::TooWide;
  if (height > picture.limits.rows) return DecodeStatus::TooHigh;
  return DecodeStatus::TooLarge;
}

void ScanWholePicture(Reading& context, WholePicture& whole, PictureInfo& picture,
                      PaletteTable& palette, DestinationKind destination) {
  picture.Columns = whole.scale > 1 ? whole.full_width : whole.width;
  picture.Rows = whole.scale > 1 ? whole.full_height : whole.height;
  picture.DecodedScale = static_cast<int16_t>(whole.scale);
  picture.FrameCount = static_cast<int16_t>(std::min(whole.frame_count, 32767));
  picture.Frame = static_cast<int16_t>(whole.frame);
  picture.TransparentColour = static_cast<int16_t>(whole.transparent);
  const std::vector<uint8_t>* colours = &whole.pixels;
  const std::vector<ColourValue>* colour_values = &whole.palette;
  // A picture this run scales is reduced after scaling: its palette here is only for the
  // report, and a small sample does.
  const bool to_be_scaled = ToBeScaled(context, whole);
  if (!whole.indexed && (whole.width > MaximumWholeColumns || whole.height > MaximumWholeRows || to_be_scaled)) {
    // Larger than the dialog takes: most such pictures are scaled, and reduced after that,
    // so the palette is chosen from a copy and the picture is mapped only when a writer
    // needs its colour numbers.
    ChoosePaletteFromPreview(context, whole, palette, to_be_scaled ? 64 : 1024, destination);
    return;
  }
  if (whole.rows != nullptr) {
    ScanRows(context, whole, palette, destination);
    return;
  }
  if (!whole.indexed) {
    const ReducedPicture& reduced = Reduce(context, whole, destination);
    colours = &reduced.colours;
    colour_values = &reduced.palette;
  }
  for (size_t index = 0; index < colour_values->size() && index < 256; ++index) {
    const ColourValue& colour = (*colour_values)[index];
    palette[static_cast<int>(index)] = {colour.Red, colour.Green, colour.Blue, true, false};
  }
  std::array<bool, 256> used{};
  HandOverRows(context, whole.height, destination, [&](int row) {
    const uint8_t* start = colours->data() + static_cast<size_t>(row - 1) * whole.width;
    for (int column = 0; column < whole.width; ++column) used[start[column]] = true;
  });
  for (int colour = 0; colour < 256; ++colour) {
    if (used[colour]) palette[colour].Used = true;
  }
}

void DecodeWholePicture(Reading& context, WholePicture& whole, const PaletteTable& palette,
                        DestinationKind destination) {
  if (whole.alpha_kept && context.sink.TakesAlpha()) {
    HandOverRows(context, whole.height, destination, [&](int row) {
      context.sink.TrueColourAlphaPixels(1, row, whole.pixels.data() + static_cast<size_t>(row - 1) * whole.width * 4,
                                         whole.width);
    });
    return;
  }
  if (whole.alpha_kept) {
    // The writer in front takes no alpha after all: the pixels go onto the background, as
    // they would have gone.
    const BackgroundColour background = context.Background();
    ComposeOver(whole, background.red, background.green, background.blue);
    whole.alpha_kept = false;
  }
  if (whole.indexed) {
    EmitColourNumbers(context, whole, whole.pixels.data(), destination);
    return;
  }
  ReducedPicture reduced;
  ExactColours exact;
  if (ExactPalette(context, whole, destination, reduced, exact)) {
    if (whole.rows == nullptr) {
      EmitColourNumbers(context, whole, reduced.colours.data(), destination);
      return;
    }
    std::vector<uint8_t> colours(static_cast<size_t>(whole.width));
    RowsInTurn rows(context, whole, destination);
    HandOverRows(context, whole.height, destination, [&](int row) {
      exact.Number(rows.Row(row), whole.width, colours.data());
      context.sink.EmitPixels(1, row, colours.data(), whole.width);
    });
    return;
  }
  if (context.sink.TakesTrueColour()) {
    std::vector<uint8_t> rgb(3 * static_cast<size_t>(whole.width));
    const int width = whole.width;
    RowsInTurn rows(context, whole, destination);
    HandOverRows(context, whole.height, destination, [&](int row) {
      const uint8_t* start = rows.Row(row);
      for (int column = 0; column < width; ++column) {
        rgb[3 * column] = start[4 * column];
        rgb[3 * column + 1] = start[4 * column + 1];
        rgb[3 * column + 2] = start[4 * column + 2];
      }
      context.sink.TrueColourPixels(1, row, rgb.data(), width);
    });
    return;
  }
  // A large picture's palette came from a copy: the picture is mapped to it.
  // Only a picture reduced in the analysis (within the dialog's size, not to be scaled)
  // has its reduction remembered; the others' palettes came from a sample.
  const PictureMemory& memory = context.Memory();
  const bool reduced_before =
      whole.rows == nullptr ? ReductionRemembered(context, whole)
                            : memory.valid && memory.fingerprint == RowsFingerprint(memory) &&
                                  memory.width == whole.width && memory.height == whole.height &&
                                  memory.effort == context.Ask().PaletteCare();
  const ReducedPicture& remembered = reduced_before ? context.Memory().reduced : reduced;
  // The analysis pass chose these colours for the same picture; should they ever differ,
  // the picture is mapped to the colours the writer was given.
  bool same = reduced_before;
  for (size_t index = 0; index < remembered.palette.size() && same; ++index) {
    const PaletteEntry& entry = palette[static_cast<int>(index)];
    const ColourValue& colour = remembered.palette[index];
    same = entry.Red == colour.Red && entry.Green == colour.Green && entry.Blue == colour.Blue;
  }
  if (same) {
    EmitColourNumbers(context, whole, remembered.colours.data(), destination);
    return;
  }
  std::vector<ColourValue> given;
  for (const PaletteEntry& entry : palette.Entries) {
    if (!entry.Defined) break;
    given.push_back({entry.Red, entry.Green, entry.Blue});
  }
  if (whole.rows != nullptr) {
    EmitMappedRows(context, whole, given, destination);
    return;
  }
  if (MapToPalette(AsPixels(whole), given, Dithering::On, reduced.colours) != ReductionResult::Done) {
    ReportError(context, ErrorCode::OutOfMemory, Severity::Fatal, destination);
  }
  EmitColourNumbers(context, whole, reduced.colours.data(), destination);
}

}  // namespace murv
