// A photo-like picture of many colours written as screen 12 and screen 8 through each
// pixel's own colour comes out closer to the source, as openMSX shows it and an eye sees it
// (the light of 4 x 4 pixels together), than the same picture reduced to 256 colours first.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>

#include "formats/msx/msx_colour.h"
#include "formats/msx/msx_dither.h"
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
  for (int row = 0; row < Height; ++row) {
    const uint8_t* line = &file.at(7 + static_cast<size_t>(row) * 256);
    for (int group = 0; group < Width / 4; ++group) {
      const uint8_t* bytes = line + 4 * group;
      const int k = Signed6((bytes[0] & 7) | ((bytes[1] & 7) << 3));
      const int j = Signed6((bytes[2] & 7) | ((bytes[3] & 7) << 3));
      for (int pixel = 0; pixel < 4; ++pixel) {
        if (mode == MsxMode::Screen8) {
          const uint8_t value = bytes[pixel];
          const SignedRgb colour =
              ShownRegister({(value >> 2) & 7, value >> 5, std::array{0, 2, 4, 7}[value & 3]});
          shown.insert(shown.end(), {colour.red, colour.green, colour.blue});
          continue;
        }
        const Rgb5 colour = YjkToRgb(bytes[pixel] >> 3, j, k);
        for (int component : {colour.red, colour.green, colour.blue}) {
          shown.push_back(ShownFiveBits(component));
        }
      }
    }
  }
  return shown;
}

// The mean difference a component of the 4 x 4 boxes' light, back on the 0..255 scale.
template <typename Component>
double MeanError(const std::vector<uint8_t>& source, const std::vector<Component>& shown) {
  double total = 0;
  for (int top = 0; top < Height; top += 4) {
    for (int left = 0; left < Width; left += 4) {
      for (int component = 0; component < 3; ++component) {
        double wanted = 0, seen = 0;
        for (int row = top; row < top + 4; ++row) {
          for (int column = left; column < left + 4; ++column) {
            const size_t index = 3 * (static_cast<size_t>(row) * Width + column) + component;
            wanted += LinearFromComponent(source[index]) / 16;
            seen += LinearFromComponent(shown[index]) / 16;
          }
        }
        total += std::abs(ComponentFromLinear(static_cast<float>(wanted)) -
                          ComponentFromLinear(static_cast<float>(seen)));
      }
    }
  }
  return total / (3.0 * (Width / 4) * (Height / 4));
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

// Above four million pixels the colour library works in its low-memory mode, in which it
// kept a row buffer of every picture it reduced (16-67 KB each). Under the sanitizer build
// LeakSanitizer reports what is left at the end of the run, and the run fails.
TEST(TrueColour, APictureOfMoreThanFourMillionPixelsIsReducedWithoutALeak) {
  constexpr int Wide = 2100;
  constexpr int High = 2000;
  // An uncompressed 24-bit TGA of noise, stored from the bottom row up.
  Bytes tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, Wide & 0xFF, Wide >> 8, High & 0xFF, High >> 8, 24, 0};
  uint32_t noise = 12345;
  for (int pixel = 0; pixel < Wide * High * 3; ++pixel) {
    noise = noise * 1103515245u + 12345u;
    tga.push_back(static_cast<uint8_t>(noise >> 16));
  }
  const std::string directory = testing::MakeTemporaryDirectory();
  testing::WriteFile(directory + "/NOISE.TGA", tga);
  const testing::BinaryRun run = testing::RunMurv(directory, {"-d", "PCX", "-y", "NOISE.TGA"}, "",
                                                  {"ASAN_OPTIONS=detect_leaks=1"});
  EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
  EXPECT_EQ(run.stderr_text.find("LeakSanitizer"), std::string::npos) << run.stderr_text;
  EXPECT_TRUE(testing::FileExists(directory + "/NOISE.PCX"));
  testing::RunShell("rm -rf '" + directory + "'");
}

// A PNG of more than four million pixels is not kept whole: its rows are decoded again for
// each pass. It must come out as the same pixels kept whole do (a TGA, which is always
// read whole), through the colour library's mapping and through exact colours; a file
// that breaks half-way is refused, not written half.
TEST(TrueColour, APngTooLargeToKeepIsReadAgainRowByRowWithTheSameResult) {
  constexpr int Wide = 2100;
  constexpr int High = 2000;
  const auto picture = [](int levels) {
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t{3} * Wide * High);
    for (int row = 0; row < High; ++row) {
      for (int column = 0; column < Wide; ++column) {
        rgb.push_back(static_cast<uint8_t>(column * levels / Wide * 255 / std::max(levels - 1, 1)));
        rgb.push_back(static_cast<uint8_t>(row * 8 / High * 36));
        rgb.push_back(static_cast<uint8_t>((column + row) % 3 * 100));
      }
    }
    return rgb;
  };
  const auto png = [](const std::vector<uint8_t>& rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = Wide;
    image.height = High;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr);
    Bytes bytes(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), 0, nullptr));
    bytes.resize(size);
    return bytes;
  };
  const auto tga = [](const std::vector<uint8_t>& rgb) {
    Bytes bytes = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, Wide & 0xFF, Wide >> 8, High & 0xFF, High >> 8, 24, 0x20};
    for (size_t pixel = 0; pixel < rgb.size(); pixel += 3) {
      bytes.insert(bytes.end(), {rgb[pixel + 2], rgb[pixel + 1], rgb[pixel]});
    }
    return bytes;
  };
  const std::string directory = testing::MakeTemporaryDirectory();
  struct Case {
    const char* what;
    int levels;  // of red: 24 x 8 x 3 colours are more than 256, 8 x 8 x 3 are fewer
    const char* destination;
  };
  for (const Case& test : {Case{"mapped to the palette", 24, "PCX"}, Case{"exact colours", 8, "SIXEL"}}) {
    SCOPED_TRACE(test.what);
    const std::vector<uint8_t> rgb = picture(test.levels);
    testing::WriteFile(directory + "/ROWS.PNG", png(rgb));
    testing::WriteFile(directory + "/WHOLE.TGA", tga(rgb));
    for (const char* source : {"ROWS.PNG", "WHOLE.TGA"}) {
      const testing::BinaryRun run =
          testing::RunMurv(directory, {"-q", "-y", "-d", test.destination, "-o", std::string(source) + ".OUT", source}, "", {});
      ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    }
    EXPECT_TRUE(testing::ReadFile(directory + "/ROWS.PNG.OUT") == testing::ReadFile(directory + "/WHOLE.TGA.OUT"));
  }
  Bytes broken = png(picture(24));
  broken.resize(broken.size() / 2);
  testing::WriteFile(directory + "/HALF.PNG", broken);
  const testing::BinaryRun run = testing::RunMurv(directory, {"-q", "-d", "PCX", "HALF.PNG"}, "", {});
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.stderr_text.find("ends too soon"), std::string::npos) << run.stderr_text;
  EXPECT_FALSE(testing::FileExists(directory + "/HALF.PCX"));
  testing::RunShell("rm -rf '" + directory + "'");
}

}  // namespace
}  // namespace murv
