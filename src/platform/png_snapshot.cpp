#include "platform/png_snapshot.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace murv {

namespace {

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

// Everything libpng needs is ready before the setjmp: nothing here changes after it.
bool WritePalettePng(FILE* file, png_uint_32 width, png_uint_32 height, const uint8_t* values,
                     const png_color* palette, int palette_size) {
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
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  png_set_PLTE(png, info, palette, palette_size);
  png_write_info(png, info);
  for (png_uint_32 row = 0; row < height; ++row) png_write_row(png, values + static_cast<size_t>(row) * width);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& values,
              const std::array<Rgb, 256>& colours) {
  if (width <= 0 || height <= 0 || values.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
    return false;
  }
  // The palette up to the largest value in use.
  int palette_size = 1;
  for (uint8_t value : values) palette_size = std::max(palette_size, value + 1);
  std::array<png_color, 256> palette{};
  for (int index = 0; index < palette_size; ++index) {
    palette[index] = {colours[index].red, colours[index].green, colours[index].blue};
  }
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;
  if (!WritePalettePng(file.get(), static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), values.data(),
                       palette.data(), palette_size)) {
    return false;
  }
  return std::fflush(file.get()) == 0;
}

}  // namespace murv
