// The real murv binary on the WebP, HEIC/AVIF, TIFF, BMP and TGA pictures of the fuzz seeds
// (made by the formats' own tools): each reads whole, is known by its bytes under another
// name, and cut short is refused with a message naming the file, never shown in part.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "png_support.h"
#include "test_support.h"

namespace murv {
namespace {

using testing::Bytes;

class TodayFormats : public ::testing::Test {
 protected:
  void SetUp() override { directory_ = testing::MakeTemporaryDirectory(); }
  void TearDown() override { testing::RunShell("rm -rf '" + directory_ + "'"); }
  testing::BinaryRun Convert(const std::string& name, const Bytes& bytes) {
    testing::WriteFile(directory_ + "/" + name, bytes);
    return testing::RunMurv(directory_, {"-q", "-y", "-d", "PCX", "-o", "OUT.PCX", name}, "");
  }
  std::string directory_;
};

struct Seed {
  const char* file;     // under fuzz/seeds
  const char* message;  // of a broken file
};

constexpr Seed Seeds[] = {
    {"webp_reader/lossy.webp", "Beschadigd of onbekend WebP bestand"},
    {"webp_reader/lossless-alpha.webp", "Beschadigd of onbekend WebP bestand"},
    {"webp_reader/animation.webp", "Beschadigd of onbekend WebP bestand"},
    {"heif_reader/photo.heic", "Beschadigd of onbekend HEIC/AVIF bestand"},
    {"heif_reader/alpha.avif", "Beschadigd of onbekend HEIC/AVIF bestand"},
    {"tiff_reader/rgb.tif", "Beschadigd of onbekend TIFF bestand"},
    {"tiff_reader/tiled.tif", "Beschadigd of onbekend TIFF bestand"},
    {"tiff_reader/palette-lzw.tif", "Beschadigd of onbekend TIFF bestand"},
    {"bmp_reader/rgb24.bmp", "Beschadigd of onbekend BMP bestand"},
    {"bmp_reader/palette4.bmp", "Beschadigd of onbekend BMP bestand"},
    {"bmp_reader/alpha32.bmp", "Beschadigd of onbekend BMP bestand"},
    {"bmp_reader/palette8-rle.bmp", "Beschadigd of onbekend BMP bestand"},
    {"bmp_reader/palette4-rle.bmp", "Beschadigd of onbekend BMP bestand"},
    {"tga_reader/rgb.tga", "Beschadigd of onbekend TGA bestand"},
    {"tga_reader/rgb-rle.tga", "Beschadigd of onbekend TGA bestand"},
    {"tga_reader/palette.tga", "Beschadigd of onbekend TGA bestand"},
};

std::string Extension(const std::string& file) { return file.substr(file.rfind('.')); }

TEST_F(TodayFormats, EachSeedReadsWholeAndCutShortIsRefused) {
  for (const Seed& seed : Seeds) {
    SCOPED_TRACE(seed.file);
    const Bytes whole = testing::ReadFile(std::string(MURV_SOURCE_DIR) + "/fuzz/seeds/" + seed.file);
    ASSERT_GT(whole.size(), 40u);
    const std::string name = "FOTO" + Extension(seed.file);
    const testing::BinaryRun read = Convert(name, whole);
    EXPECT_EQ(read.exit_code, 0) << read.stderr_text;
    EXPECT_TRUE(testing::FileExists(directory_ + "/OUT.PCX"));

    // Cut in its header, half-way and by its last byte of pixels.
    for (const size_t length : {size_t{20}, whole.size() / 2, whole.size() - 1}) {
      SCOPED_TRACE(length);
      // A TIFF's directory comes last and ends in a pointer libtiff may do without.
      if (length == whole.size() - 1 && Extension(seed.file) == ".tif") continue;
      testing::RunShell("rm -f '" + directory_ + "/OUT.PCX'");
      const testing::BinaryRun cut = Convert(name, Bytes(whole.begin(), whole.begin() + static_cast<long>(length)));
      EXPECT_EQ(cut.exit_code, 1);
      EXPECT_EQ(cut.stderr_text.rfind(name + ": ", 0), 0u) << cut.stderr_text;
      const bool named = cut.stderr_text.find(seed.message) != std::string::npos ||
                         cut.stderr_text.find("Bestand te kort voor een plaatje") != std::string::npos;
      EXPECT_TRUE(named) << cut.stderr_text;
      EXPECT_FALSE(testing::FileExists(directory_ + "/OUT.PCX"));
    }
  }
}

// A file's first bytes tell its type when its name does not; TGA has no signature.
TEST_F(TodayFormats, KnownByTheirBytes) {
  for (const char* file : {"webp_reader/lossy.webp", "heif_reader/photo.heic", "heif_reader/alpha.avif",
                           "tiff_reader/rgb.tif", "bmp_reader/rgb24.bmp"}) {
    SCOPED_TRACE(file);
    const Bytes bytes = testing::ReadFile(std::string(MURV_SOURCE_DIR) + "/fuzz/seeds/" + file);
    const testing::BinaryRun run = Convert("FOTO.DAT", bytes);
    EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
  }
  const Bytes tga = testing::ReadFile(std::string(MURV_SOURCE_DIR) + "/fuzz/seeds/tga_reader/rgb.tga");
  const testing::BinaryRun unknown = Convert("FOTO.DAT", tga);
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_NE(unknown.stderr_text.find("type van FOTO.DAT onbekend"), std::string::npos) << unknown.stderr_text;
}

// A file of one picture has no second frame, whichever reader reads it.
TEST_F(TodayFormats, ASecondFrameOfAStillPictureIsNotThere) {
  for (const char* file : {"bmp_reader/rgb24.bmp", "webp_reader/lossy.webp", "pcx_reader/8bit.pcx"}) {
    SCOPED_TRACE(file);
    const Bytes bytes = testing::ReadFile(std::string(MURV_SOURCE_DIR) + "/fuzz/seeds/" + file);
    const std::string name = "FOTO" + Extension(file);
    testing::WriteFile(directory_ + "/" + name, bytes);
    const testing::BinaryRun run =
        testing::RunMurv(directory_, {"-q", "-y", "--frame", "2", "-d", "PCX", "-o", "OUT.PCX", name}, "");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.stderr_text.find(name + ": Dat beeld is er niet: 2 (het bestand heeft er 1)"), std::string::npos)
        << run.stderr_text;
    EXPECT_FALSE(testing::FileExists(directory_ + "/OUT.PCX"));
  }
}

// A run-length coded BMP: "BM", a 40-byte info header, a palette of 16 colours (colour i
// is red 16 i, green 40 i, blue 255 - 16 i) and the coded pixels.
Bytes RleBmp(int width, int height, int bits, int compression, const Bytes& data) {
  auto little = [](Bytes& bytes, uint32_t value, int count) {
    for (int index = 0; index < count; ++index) bytes.push_back(static_cast<uint8_t>(value >> (8 * index)));
  };
  const uint32_t offset = 14 + 40 + 16 * 4;
  Bytes file = {'B', 'M'};
  little(file, offset + static_cast<uint32_t>(data.size()), 4);
  little(file, 0, 4);
  little(file, offset, 4);
  for (const uint32_t field : {40u, static_cast<uint32_t>(width), static_cast<uint32_t>(height)}) little(file, field, 4);
  little(file, 1, 2);
  little(file, static_cast<uint32_t>(bits), 2);
  for (const uint32_t field : {static_cast<uint32_t>(compression), static_cast<uint32_t>(data.size()), 2835u, 2835u, 16u, 0u}) {
    little(file, field, 4);
  }
  for (int colour = 0; colour < 16; ++colour) {
    file.insert(file.end(), {static_cast<uint8_t>(255 - 16 * colour), static_cast<uint8_t>(40 * colour),
                             static_cast<uint8_t>(16 * colour), 0});
  }
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

Rgb RleColour(int colour) {
  return {static_cast<uint8_t>(16 * colour), static_cast<uint8_t>(40 * colour), static_cast<uint8_t>(255 - 16 * colour)};
}

// Runs, literal pixels, the end of a line, a jump and the end of the picture, in both
// depths, read as the codes say; a claim the data cannot come near, a depth that does not go
// with the coding and a picture from the top down are refused before decoding.
TEST_F(TodayFormats, RunLengthCodedBmpsReadAsCoded) {
  struct Case {
    const char* name;
    int bits;
    int compression;
    Bytes data;
    std::vector<int> colours;  // top row first
  };
  const Case cases[] = {
      // Bottom row: a run of 8 alternating 1 and 2, end of line; top row: 4 literal pixels
      // 3 4 5 6 (two bytes), a run of 4 sevens, end of the picture.
      {"RLE4", 4, 2, {8, 0x12, 0, 0, 0, 4, 0x34, 0x56, 4, 0x77, 0, 1},
       {3, 4, 5, 6, 7, 7, 7, 7, 1, 2, 1, 2, 1, 2, 1, 2}},
      // Bottom row: 2 of colour 5, a jump 3 right and 1 up, 1 of colour 7; end of the
      // picture: what the codes leave out is colour 0.
      {"RLE8", 8, 1, {2, 5, 0, 2, 3, 1, 1, 7, 0, 1},
       {0, 0, 0, 0, 0, 7, 0, 0, 5, 5, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    testing::WriteFile(directory_ + "/FOTO.BMP", RleBmp(8, 2, test.bits, test.compression, test.data));
    const testing::BinaryRun run = testing::RunMurv(directory_, {"-q", "-y", "-d", "PNG", "-o", "OUT.PNG", "FOTO.BMP"}, "");
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    const std::optional<testing::RgbPicture> png = testing::ReadPng(directory_ + "/OUT.PNG");
    ASSERT_TRUE(png);
    ASSERT_EQ(png->width, 8);
    ASSERT_EQ(png->height, 2);
    for (size_t pixel = 0; pixel < test.colours.size(); ++pixel) {
      EXPECT_EQ(png->pixels[pixel], RleColour(test.colours[pixel])) << "pixel " << pixel;
    }
  }
  struct Refused {
    Bytes file;
    const char* reason;
  };
  const Refused refused[] = {
      {RleBmp(16000, 16000, 8, 1, {0, 1}), "the header claims 16000 x 16000 pixels, more than a file of 2 bytes"},
      {RleBmp(8, 2, 8, 2, {0, 1}), "RLE4 with 8 bits a pixel"},
      {RleBmp(8, -2, 8, 1, {0, 1}), "run-length coded BMP stored from the top down"},
      // Codes for one row of two, then the data end.
      {RleBmp(8, 2, 8, 1, {8, 5, 0, 0, 4, 6}), "FOTO.BMP: Beschadigd of onbekend BMP bestand: "},
  };
  for (const Refused& test : refused) {
    SCOPED_TRACE(test.reason);
    const testing::BinaryRun run = Convert("FOTO.BMP", test.file);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.stderr_text.find(test.reason), std::string::npos) << run.stderr_text;
    EXPECT_FALSE(testing::FileExists(directory_ + "/OUT.PCX"));
  }
}

}  // namespace
}  // namespace murv
