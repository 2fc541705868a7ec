#include "platform/png_snapshot.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace murv {

namespace {

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

// A row of values below 1 << bits packed `8 / bits` to a byte, the leftmost in the top bits.
void PackRow(const uint8_t* values, png_uint_32 width, int bits, uint8_t* packed) {
  const png_uint_32 per_byte = static_cast<png_uint_32>(8 / bits);
  const png_uint_32 whole = width / per_byte;
  for (png_uint_32 byte = 0; byte < whole; ++byte) {
    const uint8_t* group = values + byte * per_byte;
    unsigned value = 0;
    switch (bits) {
      case 4:
        value = group[0] << 4 | group[1];
        break;
      case 2:
        value = group[0] << 6 | group[1] << 4 | group[2] << 2 | group[3];
        break;
      default:
        for (int index = 0; index < 8; ++index) value = value << 1 | group[index];
        break;
    }
    packed[byte] = static_cast<uint8_t>(value);
  }
  if (whole * per_byte < width) {
    unsigned value = 0;
    for (png_uint_32 column = whole * per_byte; column < whole * per_byte + per_byte; ++column) {
      value = value << bits | (column < width ? values[column] : 0u);
    }
    packed[whole] = static_cast<uint8_t>(value);
  }
}

// Everything libpng needs is ready before the setjmp: nothing here changes after it.
bool WritePalettePng(FILE* file, png_uint_32 width, png_uint_32 height, const uint8_t* values,
                     const png_color* palette, int palette_size, int bit_depth) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // libpng reports errors by longjmp.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  // The snapshot is for looking at and comparing, not for keeping small.
  png_set_compression_level(png, 1);
  png_set_compression_strategy(png, 3);  // Z_RLE: runs of one colour are what screens hold
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(png, info, width, height, bit_depth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_set_PLTE(png, info, palette, palette_size);
  png_write_info(png, info);
  // Below 8 bits the values of a row are packed, the leftmost in the top bits.
  const png_uint_32 per_byte = static_cast<png_uint_32>(8 / bit_depth);
  std::vector<uint8_t> packed((width + per_byte - 1) / per_byte);
  for (png_uint_32 row = 0; row < height; ++row) {
    const uint8_t* row_values = values + static_cast<size_t>(row) * width;
    if (bit_depth == 8) {
      png_write_row(png, row_values);
      continue;
    }
    PackRow(row_values, width, bit_depth, packed.data());
    png_write_row(png, packed.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& values,
              const std::array<Rgb, 256>& colours) {
  if (width <= 0 || height <= 0 ||
      values.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
    return false;
  }
  // The palette up to the largest value in use, and the fewest bits that hold it: a
  // 16-colour screen compresses a quarter of the bytes.
  uint8_t largest = 0;
  for (uint8_t value : values) largest = std::max(largest, value);
  const int palette_size = largest + 1;
  const int bit_depth = palette_size <= 2 ? 1 : palette_size <= 4 ? 2 : palette_size <= 16 ? 4 : 8;
  std::array<png_color, 256> palette{};
  for (int index = 0; index < palette_size; ++index) {
    palette[index] = {colours[index].red, colours[index].green, colours[index].blue};
  }
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;
  if (!WritePalettePng(file.get(), static_cast<png_uint_32>(width),
                       static_cast<png_uint_32>(height), values.data(), palette.data(),
                       palette_size, bit_depth)) {
    return false;
  }
  return std::fflush(file.get()) == 0;
}

}  // namespace murv
