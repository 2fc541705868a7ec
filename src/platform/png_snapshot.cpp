#include "platform/png_snapshot.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace murv {

namespace {

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

// The file for a name that comes from the environment: only a regular file, or a new one.
// A FIFO would block the open until someone reads it, a device could do anything; both are
// looked at before and after the open, which does not wait.
FILE* OpenRegularForWriting(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    errno = EINVAL;
    return nullptr;
  }
  const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (descriptor < 0) return nullptr;
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || ftruncate(descriptor, 0) != 0) {
    close(descriptor);
    errno = EINVAL;
    return nullptr;
  }
  FILE* file = fdopen(descriptor, "wb");
  if (file == nullptr) close(descriptor);
  return file;
}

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

// Bit k of a plane byte (0x80 >> k, pixel k) at the place of pixel k's lowest value bit in
// packed rows of 4 and of 2 bits a value: a plane's bits shifted left by the plane's number
// add that plane's value bit. Built as bytes, so that it holds on any byte order.
template <typename Word, int Bits>
std::array<Word, 256> PlaneSpread() {
  constexpr int per_byte = 8 / Bits;
  std::array<Word, 256> table{};
  for (int bits = 0; bits < 256; ++bits) {
    uint8_t packed[sizeof(Word)] = {};
    for (int pixel = 0; pixel < 8; ++pixel) {
      if (bits & (0x80 >> pixel)) packed[pixel / per_byte] |= static_cast<uint8_t>(1 << ((per_byte - 1 - pixel % per_byte) * Bits));
    }
    std::memcpy(&table[bits], packed, sizeof(Word));
  }
  return table;
}

// The pixel values of one row of planar memory, `bytes` plane bytes long, packed at 1, 2 or
// 4 bits a value; the planes above the bit depth hold no bits.
void PackPlanarRow(const std::array<const uint8_t*, 4>& planes, size_t offset, size_t bytes, int bits,
                   uint8_t* packed) {
  if (bits == 1) {
    std::memcpy(packed, planes[0] + offset, bytes);
  } else if (bits == 2) {
    static const std::array<uint16_t, 256> spread = PlaneSpread<uint16_t, 2>();
    for (size_t byte = offset; byte < offset + bytes; ++byte) {
      const uint16_t two = static_cast<uint16_t>(spread[planes[0][byte]] | spread[planes[1][byte]] << 1);
      std::memcpy(packed, &two, 2);
      packed += 2;
    }
  } else {
    static const std::array<uint32_t, 256> spread = PlaneSpread<uint32_t, 4>();
    for (size_t byte = offset; byte < offset + bytes; ++byte) {
      const uint32_t four = spread[planes[0][byte]] | spread[planes[1][byte]] << 1 |
                            spread[planes[2][byte]] << 2 | spread[planes[3][byte]] << 3;
      std::memcpy(packed, &four, 4);
      packed += 4;
    }
  }
}

// The largest pixel value of `bytes` bytes of planar memory. Per word of 64 pixels: the
// pixels with the highest plane bit any of them has, then of those the ones with the next.
uint8_t LargestPlanarValue(const std::array<const uint8_t*, 4>& planes, size_t bytes) {
  unsigned largest = 0;
  size_t offset = 0;
  auto take = [&](uint64_t candidates, const uint64_t (&words)[4]) {
    unsigned value = 0;
    for (int plane = 3; plane >= 0; --plane) {
      const uint64_t with = candidates & words[plane];
      if (with != 0) {
        candidates = with;
        value |= 1u << plane;
      }
    }
    largest = std::max(largest, value);
  };
  for (; offset + 8 <= bytes && largest < 15; offset += 8) {
    uint64_t words[4];
    for (int plane = 0; plane < 4; ++plane) std::memcpy(&words[plane], planes[plane] + offset, 8);
    if ((words[0] | words[1] | words[2] | words[3]) != 0) take(~uint64_t{0}, words);
  }
  for (; offset < bytes && largest < 15; ++offset) {
    const uint64_t words[4] = {planes[0][offset], planes[1][offset], planes[2][offset], planes[3][offset]};
    take(0xFF, words);
  }
  return static_cast<uint8_t>(largest);
}

// Where libpng's bytes go: a file, or memory for a picture sent to a terminal. A failed
// allocation is remembered, not thrown through libpng's C frames.
struct PngDestination {
  FILE* file = nullptr;
  std::string* bytes = nullptr;
  bool failed = false;
};

extern "C" void AppendPngBytes(png_structp png, png_bytep data, size_t length) {
  auto* destination = static_cast<PngDestination*>(png_get_io_ptr(png));
  if (destination->failed) return;
  try {
    destination->bytes->append(reinterpret_cast<const char*>(data), length);
  } catch (...) {
    destination->failed = true;
  }
}

extern "C" void FlushNothing(png_structp) {}

// The shape of the PNG: indexed (a palette) or 8-bit RGB (no palette), and how hard zlib works.
struct PngLayout {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 8;
  const png_color* palette = nullptr;
  int palette_size = 0;
  int compression_level = 0;
  bool alpha = false;  // red, green, blue and alpha (no palette)
};

// Everything libpng needs is ready before the setjmp: nothing here changes after it.
// `fill(row, packed)` gives row `row` packed at the bit depth, or the row itself.
template <typename FillRow>
bool WritePngRows(PngDestination& destination, const PngLayout& layout, uint8_t* packed, FillRow fill) {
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
  if (destination.file != nullptr) {
    png_init_io(png, destination.file);
  } else {
    png_set_write_fn(png, &destination, AppendPngBytes, FlushNothing);
  }
  png_set_compression_level(png, layout.compression_level);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  const bool indexed = layout.palette_size > 0;
  // Every value is below the palette's size by construction: libpng need not look at each.
  if (indexed) png_set_check_for_invalid_index(png, 0);
  png_set_IHDR(png, info, layout.width, layout.height, layout.bit_depth,
               indexed ? PNG_COLOR_TYPE_PALETTE : layout.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  if (indexed) png_set_PLTE(png, info, layout.palette, layout.palette_size);
  png_write_info(png, info);
  for (png_uint_32 row = 0; row < layout.height; ++row) png_write_row(png, fill(row, packed));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return !destination.failed;
}

// The snapshot is for looking at and comparing, not for keeping small: its rows are stored
// as they are (zlib's level 0), which costs a copy and the checksums; compressing them,
// even only runs, took longer than drawing the screen.
template <typename FillRow>
bool WritePalettePng(FILE* file, png_uint_32 width, png_uint_32 height, const png_color* palette,
                     int palette_size, int bit_depth, uint8_t* packed, FillRow fill) {
  PngDestination destination;
  destination.file = file;
  const PngLayout layout{width, height, bit_depth, palette, palette_size, 0};
  return WritePngRows(destination, layout, packed, fill);
}

// The palette up to the largest value in use, and the fewest bits that hold it: a 16-colour
// screen compresses a quarter of the bytes.
struct PngPalette {
  std::array<png_color, 256> colours{};
  int size = 0;
  int bit_depth = 8;
};

PngPalette PaletteUpTo(uint8_t largest, const std::array<Rgb, 256>& colours) {
  PngPalette palette;
  palette.size = largest + 1;
  palette.bit_depth = palette.size <= 2 ? 1 : palette.size <= 4 ? 2 : palette.size <= 16 ? 4 : 8;
  for (int index = 0; index < palette.size; ++index) {
    palette.colours[index] = {colours[index].red, colours[index].green, colours[index].blue};
  }
  return palette;
}

}  // namespace

bool WritePng(const std::string& path, int width, int height, const uint8_t* values,
              const std::array<Rgb, 256>& colours) {
  if (width <= 0 || height <= 0) return false;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  const PngPalette palette = PaletteUpTo(*std::max_element(values, values + count), colours);
  // Below 8 bits the values of a row are packed, the leftmost in the top bits.
  const int per_byte = 8 / palette.bit_depth;
  std::vector<uint8_t> packed((static_cast<size_t>(width) + per_byte - 1) / per_byte);
  std::unique_ptr<FILE, FileCloser> file(OpenRegularForWriting(path));
  if (!file) return false;
  const bool written = WritePalettePng(
      file.get(), static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), palette.colours.data(),
      palette.size, palette.bit_depth, packed.data(), [&](png_uint_32 row, uint8_t* row_buffer) {
        const uint8_t* row_values = values + static_cast<size_t>(row) * static_cast<size_t>(width);
        if (palette.bit_depth == 8) return row_values;
        PackRow(row_values, static_cast<png_uint_32>(width), palette.bit_depth, row_buffer);
        return static_cast<const uint8_t*>(row_buffer);
      });
  return written && std::fflush(file.get()) == 0;
}

bool WritePlanarPng(const std::string& path, int width, int height, const std::array<const uint8_t*, 4>& planes,
                    const std::array<Rgb, 256>& colours) {
  if (width <= 0 || height <= 0 || width % 8 != 0) return false;
  const size_t bytes_per_line = static_cast<size_t>(width) / 8;
  const PngPalette palette =
      PaletteUpTo(LargestPlanarValue(planes, bytes_per_line * static_cast<size_t>(height)), colours);
  std::vector<uint8_t> packed(bytes_per_line * static_cast<size_t>(palette.bit_depth));
  std::unique_ptr<FILE, FileCloser> file(OpenRegularForWriting(path));
  if (!file) return false;
  const bool written = WritePalettePng(
      file.get(), static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), palette.colours.data(),
      palette.size, palette.bit_depth, packed.data(), [&](png_uint_32 row, uint8_t* row_buffer) {
        PackPlanarRow(planes, row * bytes_per_line, bytes_per_line, palette.bit_depth, row_buffer);
        return static_cast<const uint8_t*>(row_buffer);
      });
  return written && std::fflush(file.get()) == 0;
}

std::string EncodeRgbPng(int width, int height, const Rgb* pixels, const uint8_t* alpha) {
  std::string bytes;
  if (width <= 0 || height <= 0) return bytes;
  const size_t channels = alpha != nullptr ? 4 : 3;
  std::vector<uint8_t> row(static_cast<size_t>(width) * channels);
  PngDestination destination;
  destination.bytes = &bytes;
  // A picture on its way to a terminal: quickly made, and zlib's fastest level still
  // takes the runs of an enlarged picture.
  PngLayout layout{static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, nullptr, 0, 1};
  layout.alpha = alpha != nullptr;
  const bool written = WritePngRows(destination, layout, row.data(), [&](png_uint_32 y, uint8_t* buffer) {
    const size_t start = static_cast<size_t>(y) * static_cast<size_t>(width);
    const Rgb* source = pixels + start;
    for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
      uint8_t* pixel = buffer + channels * x;
      pixel[0] = source[x].red;
      pixel[1] = source[x].green;
      pixel[2] = source[x].blue;
      if (alpha != nullptr) pixel[3] = alpha[start + x];
    }
    return static_cast<const uint8_t*>(buffer);
  });
  if (!written) bytes.clear();
  return bytes;
}

}  // namespace murv
