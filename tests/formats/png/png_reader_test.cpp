#include "formats/png/png_reader.h"

#include <gtest/gtest.h>
#include <png.h>

#include "reader_run.h"
#include "test_support.h"

namespace murv {
namespace {

using testing::Bytes;
using testing::ReaderRun;
using testing::RunReader;

// A PNG in memory through libpng's simplified writer.
Bytes MakePng(int width, int height, uint32_t format, const std::vector<uint8_t>& pixels,
              const std::vector<uint8_t>& colour_map = {}) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = format;
  image.colormap_entries = static_cast<png_uint_32>(colour_map.size() / 3);
  png_alloc_size_t size = 0;
  const void* map = colour_map.empty() ? nullptr : colour_map.data();
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, map));
  Bytes bytes(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, map));
  bytes.resize(size);
  return bytes;
}

// A palette PNG of the depth and interlace given, its picture data cut into IDAT chunks of
// at most `chunk_size` bytes, through libpng's full writer.
Bytes MakePalettePng(int width, int height, int depth, bool interlaced, const std::vector<uint8_t>& numbers,
                     size_t chunk_size) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Bytes bytes;
  png_set_write_fn(
      png, &bytes,
      [](png_structp write, png_bytep data, size_t length) {
        auto* out = static_cast<Bytes*>(png_get_io_ptr(write));
        out->insert(out->end(), data, data + length);
      },
      nullptr);
  png_set_compression_buffer_size(png, chunk_size);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth,
               PNG_COLOR_TYPE_PALETTE, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette(static_cast<size_t>(1) << depth);
  for (size_t index = 0; index < palette.size(); ++index) {
    palette[index] = {static_cast<png_byte>(index), static_cast<png_byte>(255 - index), static_cast<png_byte>(index * 7)};
  }
  png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  png_write_info(png, info);
  if (depth < 8) png_set_packing(png);
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int row = 0; row < height; ++row) rows[static_cast<size_t>(row)] = const_cast<png_bytep>(&numbers[static_cast<size_t>(row * width)]);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return bytes;
}

ReaderRun Read(const Bytes& bytes, testing::ReaderRunOptions options = {}) {
  PictureInfo picture;
  picture.SourceKind = SourceKind::Png;
  return RunReader(*PngSourceType.reader, "F.PNG", bytes, picture, std::move(options));
}

TEST(PngReader, APalettePictureKeepsItsColourNumbersAndPalette) {
  // Four colours; the first row uses them in the order 3, 0, 2, 1.
  const std::vector<uint8_t> map = {10, 20, 30, 40, 50, 60, 70, 80, 90, 200, 150, 100};
  const ReaderRun run = Read(MakePng(4, 2, PNG_FORMAT_RGB_COLORMAP, {3, 0, 2, 1, 1, 1, 3, 3}, map));
  ASSERT_EQ(run.exit_code, -1) << run.scan_transcript << run.decode_transcript;
  EXPECT_EQ(run.picture.Columns, 4);
  EXPECT_EQ(run.picture.Rows, 2);
  EXPECT_EQ(run.Rows(), (std::vector<std::vector<uint8_t>>{{3, 0, 2, 1}, {1, 1, 3, 3}}));
  for (int colour = 0; colour < 4; ++colour) {
    SCOPED_TRACE(colour);
    const PaletteEntry& entry = run.palette[colour];
    EXPECT_EQ(entry.Red, map[3 * colour]);
    EXPECT_EQ(entry.Green, map[3 * colour + 1]);
    EXPECT_EQ(entry.Blue, map[3 * colour + 2]);
    EXPECT_TRUE(entry.Defined && entry.Used);
  }
  EXPECT_FALSE(run.palette[4].Defined);
  EXPECT_NE(run.decode_transcript.find("Klaar"), std::string::npos);
}

TEST(PngReader, TrueColourWithFewColoursIsExactAndTransparencyIsBlack) {
  // Red, half-transparent white, fully transparent green, red again.
  const std::vector<uint8_t> rgba = {255, 0, 0, 255, 255, 255, 255, 128,
                                     0,   255, 0, 0, 255, 0,   0,   255};
  const ReaderRun run = Read(MakePng(4, 1, PNG_FORMAT_RGBA, rgba));
  ASSERT_EQ(run.exit_code, -1) << run.scan_transcript;
  EXPECT_EQ(run.Rows(), (std::vector<std::vector<uint8_t>>{{0, 1, 2, 0}}));
  EXPECT_EQ(run.palette[0], (PaletteEntry{255, 0, 0, true, true}));
  EXPECT_EQ(run.palette[1], (PaletteEntry{128, 128, 128, true, true}));
  EXPECT_EQ(run.palette[2], (PaletteEntry{0, 0, 0, true, true}));
}

TEST(PngReader, ManyColoursAreReducedTheSameWayInBothPasses) {
  std::vector<uint8_t> rgb;
  for (int row = 0; row < 40; ++row) {
    for (int column = 0; column < 50; ++column) {
      rgb.insert(rgb.end(), {static_cast<uint8_t>(column * 5), static_cast<uint8_t>(row * 6),
                             static_cast<uint8_t>(column * row % 256)});
    }
  }
  const ReaderRun run = Read(MakePng(50, 40, PNG_FORMAT_RGB, rgb));
  ASSERT_EQ(run.exit_code, -1);
  int defined = 0;
  for (const PaletteEntry& entry : run.palette.Entries) defined += entry.Defined;
  EXPECT_GT(defined, 128);
  ASSERT_EQ(run.pixels.size(), 2000u);
  double error = 0;
  for (const testing::EmittedPixel& pixel : run.pixels) {
    const PaletteEntry& entry = run.palette[pixel.colour];
    EXPECT_TRUE(entry.Used);
    const uint8_t* source = &rgb[3 * ((pixel.row - 1) * 50 + pixel.column - 1)];
    error += std::abs(entry.Red - source[0]) + std::abs(entry.Green - source[1]) +
             std::abs(entry.Blue - source[2]);
  }
  EXPECT_LT(error / 6000.0, 15.0);  // swapped channels cost far more
}

TEST(PngReader, AFileChangedAfterTheAnalysisIsDecodedAgainForTheConversion) {
  const std::vector<uint8_t> map = {0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255};
  const Bytes first = MakePng(4, 2, PNG_FORMAT_RGB_COLORMAP, {0, 1, 2, 3, 3, 2, 1, 0}, map);
  const Bytes same_size = MakePng(4, 2, PNG_FORMAT_RGB_COLORMAP, {2, 2, 1, 1, 0, 0, 3, 3}, map);
  Bytes one_byte_changed = first;
  one_byte_changed[one_byte_changed.size() - 13] ^= 1;  // the last data chunk's checksum
  {
    testing::ReaderRunOptions options;
    options.changed_bytes = same_size;
    const ReaderRun run = Read(first, options);
    ASSERT_EQ(run.exit_code, -1) << run.decode_transcript;
    EXPECT_EQ(run.Rows(), (std::vector<std::vector<uint8_t>>{{2, 2, 1, 1}, {0, 0, 3, 3}}));
  }
  {
    testing::ReaderRunOptions options;
    options.changed_bytes = MakePng(3, 1, PNG_FORMAT_RGB_COLORMAP, {3, 0, 1}, map);
    const ReaderRun run = Read(first, options);
    ASSERT_EQ(run.exit_code, -1) << run.decode_transcript;
    EXPECT_EQ(run.Rows(), (std::vector<std::vector<uint8_t>>{{3, 0, 1}}));
  }
  // Noise that compresses badly: a file read in many pieces, changed in its last one.
  std::vector<uint8_t> noise(256 * 256);
  uint32_t state = 7;
  for (uint8_t& pixel : noise) {
    state = state * 1103515245u + 12345u;
    pixel = static_cast<uint8_t>((state >> 16) & 3);
  }
  const Bytes large = MakePng(256, 256, PNG_FORMAT_RGB_COLORMAP, noise, map);
  ASSERT_GT(large.size(), 16000u);
  Bytes large_changed = large;
  large_changed[large_changed.size() - 13] ^= 1;
  for (const auto& [original, changed] : {std::pair(first, one_byte_changed), std::pair(large, large_changed)}) {
    SCOPED_TRACE(original.size());
    testing::ReaderRunOptions options;
    options.changed_bytes = changed;
    const ReaderRun run = Read(original, options);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.decode_transcript.find("Beschadigd of onbekend PNG bestand: "), 0u)
        << run.decode_transcript;
    EXPECT_TRUE(run.pixels.empty());
  }
}

TEST(PngReader, PictureDataIsTheSameHoweverItIsCutAndCompressed) {
  // Many chunks, stored blocks of more than 65535 bytes, low depths, interlace: each read
  // gives the colour numbers written.
  struct Case {
    const char* name;
    int width, height, depth;
    bool interlaced;
    size_t chunk_size;
  };
  const Case cases[] = {
      {"64 x 64, one chunk", 64, 64, 8, false, 65536},
      {"300 x 300, chunks of 500 bytes", 300, 300, 8, false, 500},
      {"1000 x 70, four bits", 1000, 70, 4, false, 8192},
      {"33 x 7, one bit", 33, 7, 1, false, 8192},
      {"interlaced", 61, 47, 8, true, 8192},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::vector<uint8_t> numbers(static_cast<size_t>(test.width * test.height));
    uint32_t state = 11;
    for (uint8_t& number : numbers) {
      state = state * 1103515245u + 12345u;
      number = static_cast<uint8_t>((state >> 16) & ((1u << test.depth) - 1));
    }
    const ReaderRun run = Read(MakePalettePng(test.width, test.height, test.depth, test.interlaced, numbers, test.chunk_size));
    ASSERT_EQ(run.exit_code, -1) << run.scan_transcript << run.decode_transcript;
    const std::vector<std::vector<uint8_t>> rows = run.Rows();
    ASSERT_EQ(rows.size(), static_cast<size_t>(test.height));
    for (int row = 0; row < test.height; ++row) {
      ASSERT_EQ(rows[static_cast<size_t>(row)],
                std::vector<uint8_t>(numbers.begin() + row * test.width, numbers.begin() + (row + 1) * test.width))
          << "row " << row;
    }
  }
}

TEST(PngReader, BrokenFilesAndPicturesTooLargeAreRefusedWithOneLine) {
  const Bytes good = MakePng(4, 1, PNG_FORMAT_GRAY, {0, 80, 160, 255});
  Bytes bad_crc = good;
  bad_crc[29] ^= 1;  // the IHDR checksum
  Bytes no_signature = good;
  no_signature[1] = 'X';
  struct Case {
    const char* name;
    Bytes bytes;
    const char* message;
  };
  const Case cases[] = {
      {"empty", {}, "Beschadigd of onbekend PNG bestand: no PNG signature\n"},
      {"signature", no_signature, "Beschadigd of onbekend PNG bestand: no PNG signature\n"},
      {"header cut", Bytes(good.begin(), good.begin() + 20), "Beschadigd of onbekend PNG bestand: "},
      {"data cut", Bytes(good.begin(), good.end() - 20), "Beschadigd of onbekend PNG bestand: "},
      {"checksum", bad_crc, "Beschadigd of onbekend PNG bestand: "},
      {"too wide", MakePng(1025, 1, PNG_FORMAT_GRAY, Bytes(1025)), "Plaatje te breed, max = 1024\n"},
      {"too high", MakePng(1, 16385, PNG_FORMAT_GRAY, Bytes(16385)),
       "Plaatje te hoog, max = 16384\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const ReaderRun run = Read(test.bytes);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.scan_transcript.find(test.message), 0u) << run.scan_transcript;
    EXPECT_NE(run.scan_transcript.find("\nGestopt\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace murv
