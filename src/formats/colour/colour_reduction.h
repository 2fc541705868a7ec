// Colour reduction: a picture of 8-bit red, green and blue (with or without alpha) made
// into at most 256 palette colours and one colour number a pixel. Pictures with few
// enough colours keep them exactly; others go through libimagequant, with or without its
// dithering. Every true-colour reader and the MSX writer reduce colours here, nowhere else.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "picture/picture_records.h"

namespace murv {

struct ColourValue {
  uint8_t Red = 0;
  uint8_t Green = 0;
  uint8_t Blue = 0;

  bool operator==(const ColourValue&) const = default;
};

// Rgb: three bytes a pixel. Rgba: four, the alpha composed over black on reading.
enum class PixelLayout : uint8_t { Rgb, Rgba };

// The rows of a picture not kept whole, four bytes a pixel, opaque: row `row` (from 0),
// asked for in any order, valid until the next call.
class PixelRows {
 public:
  virtual ~PixelRows() = default;
  virtual const uint8_t* Row(int row) = 0;
};

// Rows follow each other without padding: width * (3 or 4) bytes a row. MapToPalette also
// takes a picture given by `rows` (Rgba) instead of `pixels`.
struct PixelPicture {
  const uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  PixelLayout layout = PixelLayout::Rgb;
  PixelRows* rows = nullptr;
};

enum class Dithering : uint8_t { Off, On };

// Buffers and the library's settings that a run keeps from one picture to the next, so
// that a thousand small pictures do not make them a thousand times. Optional: a reduction
// without one makes its own.
class ReductionWorkspace {
 public:
  ReductionWorkspace();
  ~ReductionWorkspace();
  ReductionWorkspace(ReductionWorkspace&&) noexcept;
  ReductionWorkspace& operator=(ReductionWorkspace&&) noexcept;
  struct Buffers;
  Buffers& Get();
  // The threads a reduction may use, its caller's among them (1, as made: only the
  // caller's): more for a run that converts one picture at a time. The colours a picture
  // gets do not depend on it.
  void AllowThreads(int threads);

 private:
  std::unique_ptr<Buffers> buffers_;
};

struct ReductionOptions {
  int maximum_colours = 256;  // 1 to 256
  Dithering dithering = Dithering::On;
  // Bits a component of the palette holds, 1 to 8. Below 8 every palette component lies
  // on the grid of 2^bits levels, level L being Round(L * 255 / (2^bits - 1)): what a
  // device with that precision can show (3 gives the eight levels of the MSX palette).
  int precision_bits = 8;
  // How a picture of true colour is dithered to the palette chosen (with dithering On):
  // Floyd-Steinberg in a loop of its own, any other method through the Ditherer.
  DitherMethod method = DitherMethod::FloydSteinberg;
  // For a picture of true colour at 8 bits a component; the MSX precisions take their own.
  ColourEffort effort = ColourEffort::Kept;
  ReductionWorkspace* workspace = nullptr;
};

struct ReducedPicture {
  std::vector<ColourValue> palette;  // at most maximum_colours entries
  std::vector<uint8_t> colours;      // width * height colour numbers into palette
};

enum class ReductionResult : uint8_t { Done, OutOfMemory, Failed };

// The picture's colours as a palette and a colour number per pixel. When the picture
// has at most maximum_colours distinct colours (after the precision's grid), they are
// kept exactly, in the order they first occur, without dithering; otherwise the
// quantiser chooses them.
ReductionResult ReduceColours(const PixelPicture& picture, const ReductionOptions& options,
                              ReducedPicture& result);

// The palette ReduceColours would give, without mapping the picture to it: for a writer
// that maps (or dithers) the pixels itself.
ReductionResult ChoosePalette(const PixelPicture& picture, const ReductionOptions& options,
                              std::vector<ColourValue>& palette);

// A colour number per pixel into a palette given (1 to 256 colours), the nearest colour or
// dithered among them. Colours the palette holds exactly map to their first entry. A
// picture of more than LargestPictureMappedByLibrary pixels, or given by rows, is mapped as
// ReduceColours maps a picture to its palette.
constexpr size_t LargestPictureMappedByLibrary = size_t{1} << 20;
ReductionResult MapToPalette(const PixelPicture& picture, const std::vector<ColourValue>& palette,
                             Dithering dithering, std::vector<uint8_t>& colours);

// A picture not kept whole, reduced from its rows, asked for in order, pass after pass: the
// palette ReduceColours chooses for the same pixels (four bytes a pixel, opaque) when they
// have more than options.maximum_colours (2 to 256) colours, from a histogram counted row
// by row.
ReductionResult PaletteFromRows(PixelRows& rows, int width, int height, const ReductionOptions& options,
                                std::vector<ColourValue>& palette);

// Colour numbers into a palette given (1 to 256 colours), row after row from the first:
// the numbers ReduceColours gives the pixels it chose that palette for, dithered as the
// options say. Only the rows under way are kept.
class RowMapper {
 public:
  RowMapper(const std::vector<ColourValue>& palette, int width, int height, const ReductionOptions& options);
  ~RowMapper();
  RowMapper(const RowMapper&) = delete;
  RowMapper& operator=(const RowMapper&) = delete;
  // The next row's colour numbers: `rgba` width * 4 bytes, `colours` width.
  void Map(const uint8_t* rgba, uint8_t* colours);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The distinct colours of the picture in the order they first occur, and a colour number
// per pixel; false (result unspecified) when there are more than maximum_colours.
bool CollectExactColours(const PixelPicture& picture, int maximum_colours,
                         ReducedPicture& result);

// A picture of four bytes a pixel as three, for a reduction that leaves out the pixels
// less than half covered: those take the colour of the first pixel drawn, so that they add
// no colour of their own. True for each pixel left out.
std::vector<bool> LeaveOutUncovered(const uint8_t* rgba, size_t pixels, std::vector<uint8_t>& rgb);

// A component at a precision: the nearest of the 2^bits levels, as a component 0..255.
uint8_t ComponentAtPrecision(int component, int precision_bits);

// The version of libimagequant the program was built with, for --version.
std::string ColourLibraryVersion();

}  // namespace murv
