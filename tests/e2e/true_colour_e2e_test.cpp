// A photo-like picture of many colours written as screen 12 and screen 8 through each
// pixel's own colour comes out closer to the source, as openMSX shows it and an eye sees it
// (the light of 4 x 4 pixels together), than the same picture reduced to 256 colours first.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "formats/jpeg/jpeg_decoding.h"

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

Bytes EncodePng(const std::vector<uint8_t>& rgb, int width = Width, int height = Height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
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

constexpr int LargeWide = 2100;
constexpr int LargeHigh = 2000;

// A picture of LargeWide x LargeHigh pixels (or another size), `levels` of red across:
// 24 x 8 x 3 colours are more than 256, 8 x 8 x 3 fewer.
std::vector<uint8_t> LargePicture(int levels, int width = LargeWide, int height = LargeHigh) {
  std::vector<uint8_t> rgb;
  rgb.reserve(size_t{3} * width * height);
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      rgb.push_back(static_cast<uint8_t>(column * levels / width * 255 / std::max(levels - 1, 1)));
      rgb.push_back(static_cast<uint8_t>(row * 8 / height * 36));
      rgb.push_back(static_cast<uint8_t>((column + row) % 3 * 100));
    }
  }
  return rgb;
}

Bytes LargePng(const std::vector<uint8_t>& rgb, int width = LargeWide, int height = LargeHigh) {
  return EncodePng(rgb, width, height);
}

// A baseline JPEG of `pixels`, three bytes a pixel (RGB) or four (CMYK).
Bytes LargeBaselineJpeg(const std::vector<uint8_t>& pixels, int components = 3) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = LargeWide;
  info.image_height = LargeHigh;
  info.input_components = components;
  info.in_color_space = components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&info);
  // Without Adobe's marker the inks are not inverted: no reading of the values as alpha
  // over black comes to the same colours.
  info.write_Adobe_marker = FALSE;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(pixels.data()) + size_t(components) * LargeWide * info.next_scanline;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  Bytes bytes(out, out + size);
  std::free(out);
  return bytes;
}

// An uncompressed 24-bit TGA, top row first, which is always read whole.
Bytes LargeTga(const uint8_t* pixels, int bytes_a_pixel, int width = LargeWide, int height = LargeHigh) {
  Bytes bytes = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(width & 0xFF), static_cast<uint8_t>(width >> 8),
                 static_cast<uint8_t>(height & 0xFF), static_cast<uint8_t>(height >> 8), 24, 0x20};
  for (size_t pixel = 0; pixel < size_t(width) * height; ++pixel, pixels += bytes_a_pixel) {
    bytes.insert(bytes.end(), {pixels[2], pixels[1], pixels[0]});
  }
  return bytes;
}

// A PNG or JPEG of more than two million pixels is not kept whole: its rows are decoded
// again for each pass. It must come out as the same pixels kept whole do (a TGA), through
// the colour library's mapping and through exact colours; a file that breaks half-way is
// refused, not written half.
TEST(TrueColour, APictureTooLargeToKeepIsReadAgainRowByRowWithTheSameResult) {
  const std::string directory = testing::MakeTemporaryDirectory();
  const auto same_output = [&](const std::string& rows, const Bytes& rows_bytes, const Bytes& tga,
                               const char* destination) {
    testing::WriteFile(directory + "/" + rows, rows_bytes);
    testing::WriteFile(directory + "/WHOLE.TGA", tga);
    for (const std::string& source : {rows, std::string("WHOLE.TGA")}) {
      const testing::BinaryRun run =
          testing::RunMurv(directory, {"-q", "-y", "-d", destination, "-o", source + ".OUT", source}, "", {});
      ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    }
    EXPECT_TRUE(testing::ReadFile(directory + "/" + rows + ".OUT") == testing::ReadFile(directory + "/WHOLE.TGA.OUT"));
  };
  {
    SCOPED_TRACE("PNG mapped to the palette");
    const std::vector<uint8_t> rgb = LargePicture(24);
    same_output("ROWS.PNG", LargePng(rgb), LargeTga(rgb.data(), 3), "PCX");
  }
  {
    SCOPED_TRACE("PNG of exact colours");
    const std::vector<uint8_t> rgb = LargePicture(8);
    same_output("ROWS.PNG", LargePng(rgb), LargeTga(rgb.data(), 3), "SIXEL");
  }
  {
    SCOPED_TRACE("PNG within 1024 columns, reduced as when kept whole");
    const std::vector<uint8_t> rgb = LargePicture(24, 1000, 2200);
    same_output("ROWS.PNG", LargePng(rgb, 1000, 2200), LargeTga(rgb.data(), 3, 1000, 2200), "SIXEL");
  }
  const Bytes jpeg = LargeBaselineJpeg(LargePicture(24));
  {
    SCOPED_TRACE("JPEG, as its decoding whole gives it");
    WholePicture decoded;
    decoded.limits = {32768, 32768, int64_t{1} << 28};
    std::string reason;
    ASSERT_EQ(DecodeJpegBytes(jpeg.data(), jpeg.size(), decoded, reason), DecodeStatus::Done) << reason;
    same_output("ROWS.JPG", jpeg, LargeTga(decoded.pixels.data(), 4), "PCX");
  }
  {
    SCOPED_TRACE("CMYK JPEG, as its decoding whole gives it");
    const std::vector<uint8_t> rgb = LargePicture(24);
    std::vector<uint8_t> cmyk;
    for (size_t pixel = 0; pixel < rgb.size() / 3; ++pixel) {
      const uint8_t* colour = &rgb[3 * pixel];
      const uint8_t ink = static_cast<uint8_t>(255 - std::max({colour[0], colour[1], colour[2]}));
      cmyk.insert(cmyk.end(), {static_cast<uint8_t>(std::min(255, 255 - colour[0] + ink / 2)), static_cast<uint8_t>(255 - colour[1]),
                               static_cast<uint8_t>(255 - colour[2]), ink});
    }
    const Bytes cmyk_jpeg = LargeBaselineJpeg(cmyk, 4);
    WholePicture decoded;
    decoded.limits = {32768, 32768, int64_t{1} << 28};
    std::string reason;
    ASSERT_EQ(DecodeJpegBytes(cmyk_jpeg.data(), cmyk_jpeg.size(), decoded, reason), DecodeStatus::Done) << reason;
    same_output("ROWS.JPG", cmyk_jpeg, LargeTga(decoded.pixels.data(), 4), "PCX");
  }
  for (const auto& [name, whole_file] : {std::pair{"HALF.PNG", LargePng(LargePicture(24))}, std::pair{"HALF.JPG", jpeg}}) {
    SCOPED_TRACE(name);
    const Bytes broken(whole_file.begin(), whole_file.begin() + static_cast<long>(whole_file.size() / 2));
    testing::WriteFile(directory + "/" + name, broken);
    const testing::BinaryRun run = testing::RunMurv(directory, {"-q", "-d", "PCX", "-o", "HALF.PCX", name}, "", {});
    EXPECT_NE(run.exit_code, 0);
    EXPECT_FALSE(testing::FileExists(directory + "/HALF.PCX"));
  }
  testing::RunShell("rm -rf '" + directory + "'");
}

}  // namespace
}  // namespace murv
