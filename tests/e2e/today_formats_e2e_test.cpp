// The real murv binary on the WebP, HEIC/AVIF, TIFF, BMP and TGA pictures of the fuzz seeds
// (made by the formats' own tools): each reads whole, is known by its bytes under another
// name, and cut short is refused with a message naming the file, never shown in part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// Run-length coded BMPs are refused by name, not taken for broken data.
TEST_F(TodayFormats, RunLengthCodedBmpIsRefusedWithItsReason) {
  const Bytes bytes = testing::ReadFile(std::string(MURV_SOURCE_DIR) + "/fuzz/seeds/bmp_reader/palette8-rle.bmp");
  const testing::BinaryRun run = Convert("FOTO.BMP", bytes);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.stderr_text.find("FOTO.BMP: Beschadigd of onbekend BMP bestand: run-length coded BMP (RLE8/RLE4) is not supported"),
            std::string::npos)
      << run.stderr_text;
}

}  // namespace
}  // namespace murv
