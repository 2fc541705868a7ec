// A photo-like picture of many colours written as screen 12 and screen 8 through each
// pixel's own colour comes out closer to the source, as the video chip shows it, than the
// same picture reduced to 256 colours first.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>

#include "formats/msx/msx_colour.h"
#include "test_support.h"

namespace murv {
namespace {

using testing::Bytes;

constexpr int Width = 256;
constexpr int Height = 212;

// Smooth gradients with fine texture: far more than 256 colours.
std::vector<uint8_t> PhotoLike() {
  std::vector<uint8_t> rgb;
  for (int row = 0; row < Height; ++row) {
    for (int column = 0; column < Width; ++column) {
      const double wave = std::sin(column * 0.11) * std::cos(row * 0.07);
      rgb.push_back(static_cast<uint8_t>(std::clamp(column + 20 * wave, 0.0, 255.0)));
      rgb.push_back(static_cast<uint8_t>(std::clamp(row * 1.2 + 30 * wave, 0.0, 255.0)));
      rgb.push_back(static_cast<uint8_t>(128 + 100 * std::sin((column + row) * 0.03)));
    }
  }
  return rgb;
}

Bytes EncodePng(const std::vector<uint8_t>& rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = Width;
  image.height = Height;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr);
  Bytes bytes(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), 0, nullptr));
  bytes.resize(size);
  return bytes;
}

inline int Signed6(int value) { return value >= 32 ? value - 64 : value; }

// The screen file's 256 x 212 pixels as the chip shows them, three components a pixel.
std::vector<int> Shown(const Bytes& file, MsxMode mode) {
  std::vector<int> shown;
  PaletteTable screen8;
  SetScreen8Palette(screen8);
  for (int row = 0; row < Height; ++row) {
    const uint8_t* line = &file.at(7 + static_cast<size_t>(row) * 256);
    for (int group = 0; group < Width / 4; ++group) {
      const uint8_t* bytes = line + 4 * group;
      const int k = Signed6((bytes[0] & 7) | ((bytes[1] & 7) << 3));
      const int j = Signed6((bytes[2] & 7) | ((bytes[3] & 7) << 3));
      for (int pixel = 0; pixel < 4; ++pixel) {
        if (mode == MsxMode::Screen8) {
          const PaletteEntry& entry = screen8[bytes[pixel]];
          shown.insert(shown.end(), {entry.Red, entry.Green, entry.Blue});
          continue;
        }
        const Rgb5 colour = YjkToRgb(bytes[pixel] >> 3, j, k);
        for (int component : {colour.red, colour.green, colour.blue}) {
          shown.push_back((component * 255 + 15) / 31);
        }
      }
    }
  }
  return shown;
}

double MeanError(const std::vector<uint8_t>& source, const std::vector<int>& shown) {
  double total = 0;
  for (size_t index = 0; index < source.size(); ++index) total += std::abs(source[index] - shown[index]);
  return total / static_cast<double>(source.size());
}

TEST(TrueColour, ScreensEightAndTwelveShowAPhotoBetterThanItsReducedColours) {
  const std::string directory = testing::MakeTemporaryDirectory();
  const std::vector<uint8_t> source = PhotoLike();
  testing::WriteFile(directory + "/PHOTO.PNG", EncodePng(source));
  ASSERT_EQ(testing::RunMurv(directory, {"PHOTO.PNG"}, "PCX\n\n\n\n\nREDUCED.PCX\nEINDE\n").exit_code, 0);
  struct Case {
    const char* keyword;
    MsxMode mode;
    const char* extension;
  };
  for (const Case& test : {Case{"MSX12S", MsxMode::Screen12, "SCC"}, Case{"MSX8S", MsxMode::Screen8, "PIC"}}) {
    SCOPED_TRACE(test.keyword);
    const std::string direct = std::string("DIRECT.") + test.extension;
    const std::string reduced = std::string("REDUCED.") + test.extension;
    ASSERT_EQ(testing::RunMurv(directory, {"PHOTO.PNG"},
                               std::string(test.keyword) + "\n\n\n\n\n" + direct + "\nEINDE\n")
                  .exit_code,
              0);
    ASSERT_EQ(testing::RunMurv(directory, {"REDUCED.PCX"},
                               std::string(test.keyword) + "\n\n\n\n\n" + reduced + "\nEINDE\n")
                  .exit_code,
              0);
    const Bytes direct_file = testing::ReadFile(directory + "/" + direct);
    const Bytes reduced_file = testing::ReadFile(directory + "/" + reduced);
    ASSERT_EQ(direct_file.size(), 7u + 212 * 256);
    ASSERT_EQ(reduced_file.size(), 7u + 212 * 256);
    const double direct_error = MeanError(source, Shown(direct_file, test.mode));
    const double reduced_error = MeanError(source, Shown(reduced_file, test.mode));
    EXPECT_LT(direct_error, reduced_error)
        << "mean error a component: " << direct_error << " through true colour, " << reduced_error
        << " through 256 colours";
    std::cout << "[ error    ] " << test.keyword << ": " << direct_error << " through true colour, "
              << reduced_error << " through 256 colours\n";
  }
  testing::RunShell("rm -rf '" + directory + "'");
}

}  // namespace
}  // namespace murv
