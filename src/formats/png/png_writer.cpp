// The boundary to libpng for writing: each call into the library goes through one plain
// C-style function that catches libpng's longjmp with its own setjmp and returns 0 or 1.
#include "formats/png/png_writer.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "console/errors.h"
#include "formats/stage.h"

namespace murv {

struct PngWriting {
  png_structp png = nullptr;
  png_infop info = nullptr;
  OutputStream* output = nullptr;
  ~PngWriting() {
    if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  }
};

namespace {

extern "C" void OnPngWriteError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
extern "C" void OnPngWriteWarning(png_structp, png_const_charp) {}

extern "C" void WritePngToStream(png_structp png, png_bytep data, size_t length) {
  OutputStream* output = static_cast<PngWriting*>(png_get_io_ptr(png))->output;
  for (size_t index = 0; index < length; ++index) output->WriteByte(data[index]);
}

extern "C" void FlushPngStream(png_structp) {}

// An indexed file when `palette_count` is above 0, otherwise 8-bit RGB, or RGBA with
// `alpha`. `transparent` is the colour number of an indexed file's transparent pixels, or
// -1.
int StartPngFile(PngWriting* writing, png_uint_32 width, png_uint_32 height, int bit_depth,
                 const png_color* palette, int palette_count, int transparent, bool alpha) {
  if (setjmp(png_jmpbuf(writing->png))) return 1;
  png_set_write_fn(writing->png, writing, WritePngToStream, FlushPngStream);
  const int colour_type = palette_count > 0 ? PNG_COLOR_TYPE_PALETTE : alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB;
  png_set_IHDR(writing->png, writing->info, width, height, bit_depth, colour_type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (palette_count > 0) {
    png_set_PLTE(writing->png, writing->info, palette, palette_count);
    if (transparent >= 0 && transparent < palette_count) {
      // The alpha of the colours up to the transparent one; those after it are opaque.
      png_byte alphas[256];
      std::memset(alphas, 255, sizeof alphas);
      alphas[transparent] = 0;
      png_set_tRNS(writing->png, writing->info, alphas, transparent + 1, nullptr);
    }
    // Filters seldom pay for colour numbers.
    png_set_filter(writing->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  }
  png_write_info(writing->png, writing->info);
  // Rows are handed over as one byte a pixel; libpng packs them to the bit depth.
  if (bit_depth < 8) png_set_packing(writing->png);
  return 0;
}

int WritePngRow(PngWriting* writing, png_bytep row) {
  if (setjmp(png_jmpbuf(writing->png))) return 1;
  png_write_row(writing->png, row);
  return 0;
}

int EndPngFile(PngWriting* writing) {
  if (setjmp(png_jmpbuf(writing->png))) return 1;
  png_write_end(writing->png, nullptr);
  return 0;
}

}  // namespace

PngWriter::PngWriter() = default;
PngWriter::~PngWriter() = default;

void PngWriter::Open(Writing& context, const OutputSettings& settings, const PictureInfo& picture,
                     const PaletteTable& palette) {
  context_ = &context;
  width_ = settings.LastColumn - settings.FirstColumn + 1;
  height_ = settings.LastRow - settings.FirstRow + 1;
  rows_written_ = 0;
  failed_ = false;
  started_ = false;
  true_colour_ = false;

  // The palette reaches the highest colour number a pixel can have: a used one, or with
  // the inverse option its partner.
  int highest = 0;
  for (int colour = 0; colour < 256; ++colour) {
    if (!palette[colour].Used) continue;
    highest = std::max(highest, colour);
    if (settings.Inverse) highest = std::max(highest, colour ^ 1);
  }
  palette_count_ = highest + 1;
  // The transparent pixels of a batch run that keeps them stay transparent.
  const bool keeps = context.Ask().TransparencyKeptFor() == DestinationKind::Png;
  takes_alpha_ = keeps && !settings.Inverse;
  alpha_ = false;
  transparent_ = keeps && !settings.Inverse && picture.TransparentColour < palette_count_ ? picture.TransparentColour : -1;
  bit_depth_ = palette_count_ <= 2 ? 1 : palette_count_ <= 4 ? 2 : palette_count_ <= 16 ? 4 : 8;
  palette_.clear();
  for (int colour = 0; colour < palette_count_; ++colour) {
    palette_.insert(palette_.end(), {palette[colour].Red, palette[colour].Green, palette[colour].Blue});
  }
}

void PngWriter::Start(bool true_colour, bool alpha) {
  if (started_) return;
  started_ = true;
  true_colour_ = true_colour;
  alpha_ = true_colour && alpha;
  row_.assign(static_cast<size_t>(std::max(width_, 1)) * PixelBytes(), 0);
  png_color colours[256] = {};
  for (int colour = 0; colour < palette_count_; ++colour) {
    colours[colour] = {palette_[3 * colour], palette_[3 * colour + 1], palette_[3 * colour + 2]};
  }
  writing_ = std::make_unique<PngWriting>();
  writing_->output = &context_->output;
  writing_->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngWriteError,
                                          OnPngWriteWarning);
  if (writing_->png != nullptr) writing_->info = png_create_info_struct(writing_->png);
  if (writing_->info == nullptr ||
      StartPngFile(writing_.get(), static_cast<png_uint_32>(width_),
                   static_cast<png_uint_32>(height_), true_colour ? 8 : bit_depth_, colours,
                   true_colour ? 0 : palette_count_, transparent_, alpha_) != 0) {
    Failed();
  }
}

void PngWriter::Failed() {
  failed_ = true;
  // The file is dropped unfinished; an existing file of that name stays as it was.
  context_->output.Discard();
  ReportError(*context_, ErrorCode::OutOfMemory, Severity::Fatal, DestinationKind::Png);
}

void PngWriter::WriteRowsBefore(int row) {
  Start(false);
  while (!failed_ && rows_written_ + 1 < row && rows_written_ < height_) {
    if (WritePngRow(writing_.get(), row_.data()) != 0) {
      Failed();
      return;
    }
    ++rows_written_;
    std::fill(row_.begin(), row_.end(), 0);
  }
}

void PngWriter::Pixel(int column, int row, uint8_t colour) { Pixels(column, row, &colour, 1); }

void PngWriter::Pixels(int column, int row, const uint8_t* colours, int count) {
  if (failed_ || row > height_ || column < 1 || column > width_) return;
  Start(false);
  WriteRowsBefore(row);
  const int length = std::min(count, width_ - column + 1);
  if (!true_colour_) {
    std::memcpy(row_.data() + (column - 1), colours, static_cast<size_t>(length));
    return;
  }
  const size_t bytes = static_cast<size_t>(PixelBytes());
  for (int index = 0; index < length; ++index) {
    uint8_t* pixel = row_.data() + bytes * static_cast<size_t>(column - 1 + index);
    std::memcpy(pixel, palette_.data() + 3 * std::min<int>(colours[index], palette_count_ - 1), 3);
    if (alpha_) pixel[3] = 255;
  }
}

void PngWriter::TrueColourPixels(int column, int row, const uint8_t* rgb, int count) {
  if (failed_ || row > height_ || column < 1 || column > width_) return;
  Start(true);
  WriteRowsBefore(row);
  const int length = std::min(count, width_ - column + 1);
  if (!alpha_) {
    std::memcpy(row_.data() + 3 * (column - 1), rgb, 3 * static_cast<size_t>(length));
    return;
  }
  for (int index = 0; index < length; ++index) {
    uint8_t* pixel = row_.data() + 4 * static_cast<size_t>(column - 1 + index);
    std::memcpy(pixel, rgb + 3 * index, 3);
    pixel[3] = 255;
  }
}

void PngWriter::TrueColourAlphaPixels(int column, int row, const uint8_t* rgba, int count) {
  if (failed_ || row > height_ || column < 1 || column > width_) return;
  Start(true, true);
  WriteRowsBefore(row);
  const int length = std::min(count, width_ - column + 1);
  if (alpha_) {
    std::memcpy(row_.data() + 4 * (column - 1), rgba, 4 * static_cast<size_t>(length));
    return;
  }
  // The file began without alpha: the pixels are composed over black.
  for (int index = 0; index < length; ++index) {
    uint8_t* pixel = row_.data() + 3 * static_cast<size_t>(column - 1 + index);
    const int alpha = rgba[4 * index + 3];
    for (int component = 0; component < 3; ++component) {
      pixel[component] = static_cast<uint8_t>((rgba[4 * index + component] * alpha + 127) / 255);
    }
  }
}

void PngWriter::Finish(const PaletteTable& /*palette*/) {
  Start(false);
  WriteRowsBefore(height_ + 1);
  if (!failed_ && EndPngFile(writing_.get()) != 0) Failed();
  writing_.reset();
}

constexpr DestinationChoice PngDestination{
    .answer = "PNG",
    .kind = DestinationKind::Png,
    .extension = "PNG",
    .takes_colour_count = true,
    .keeps_transparency = true,
    .make_writer = [] () -> std::unique_ptr<Writer> { return std::make_unique<PngWriter>(); },
    .help = "PNG, met het palette van het plaatje of elke kleur",
};

}  // namespace murv
