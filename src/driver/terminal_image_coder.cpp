#include "driver/terminal_image_coder.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "formats/colour/colour_reduction.h"
#include "formats/geometry/resample.h"
#include "formats/sixel/sixel_writer.h"
#include "platform/files.h"
#include "streams/output_stream.h"

namespace murv {

namespace {

static_assert(sizeof(Rgb) == 3, "a frame's pixels are three bytes each, as the scaler takes them");

class StageImageCoder final : public TerminalImageCoder {
 public:
  explicit StageImageCoder(Console& console) : console_(console) {}

  ScaledImage ScaleToFit(const Frame& frame, int target_width, int target_height) override {
    ScaledImage image = FitToTerminal(frame, target_width, target_height);
    if (image.width <= 0 || image.height <= 0) return image;
    const size_t pixels = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
    if (frame.pixels.size() < pixels) return {};
    image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    const auto* source = reinterpret_cast<const uint8_t*>(frame.pixels.data());
    auto* target = reinterpret_cast<uint8_t*>(image.pixels.data());
    if (image.down == 1) {
      // Enlarged by a whole factor (and stretched to the display height): each pixel a
      // block of the screen's own colours.
      ResampleNearest(source, frame.width, frame.height, 3, target, image.width, image.height);
      return image;
    }
    // Reduced: each output pixel the average of its block, in linear light.
    std::vector<uint8_t> rgba(pixels * 4, 255);
    for (size_t index = 0; index < pixels; ++index) std::copy_n(source + index * 3, 3, &rgba[index * 4]);
    std::vector<uint8_t> scaled(image.pixels.size() * 4);
    if (!ResampleRgba(rgba.data(), frame.width, frame.height, scaled.data(), image.width, image.height,
                      ResampleKernel::Box)) {
      ResampleNearest(source, frame.width, frame.height, 3, target, image.width, image.height);
      return image;
    }
    for (size_t index = 0; index < image.pixels.size(); ++index) std::copy_n(&scaled[index * 4], 3, target + index * 3);
    return image;
  }

  std::string EncodeSixel(const ScaledImage& image, int first_row, int end_row, int registers) override {
    first_row = std::max(first_row, 0);
    end_row = std::min(end_row, image.height);
    if (image.width <= 0 || first_row >= end_row) return {};
    registers = std::clamp(registers, 2, 256);
    const int rows = end_row - first_row;
    const size_t width = static_cast<size_t>(image.width);
    const PixelPicture picture{reinterpret_cast<const uint8_t*>(image.pixels.data() + static_cast<size_t>(first_row) * width),
                               image.width, rows, PixelLayout::Rgb};
    // Transparent pixels are left undrawn: they take a number of their own, after the
    // colours.
    const bool transparency = image.alpha.size() == image.pixels.size() &&
                              std::any_of(image.alpha.begin() + static_cast<std::ptrdiff_t>(first_row * width),
                                          image.alpha.begin() + static_cast<std::ptrdiff_t>(end_row * width),
                                          [](uint8_t alpha) { return alpha < 128; });
    ReductionOptions options;
    options.maximum_colours = transparency ? registers - 1 : registers;
    options.dithering = Dithering::Off;
    options.workspace = &workspace_;
    ReducedPicture reduced;
    if (ReduceColours(picture, options, reduced) != ReductionResult::Done) return {};

    PaletteTable palette;
    for (size_t number = 0; number < reduced.palette.size(); ++number) {
      const ColourValue& colour = reduced.palette[number];
      palette[static_cast<int>(number)] = {colour.Red, colour.Green, colour.Blue, true, true};
    }
    PictureInfo info;
    info.Columns = image.width;
    info.Rows = rows;
    if (transparency) {
      const auto transparent = static_cast<uint8_t>(reduced.palette.size());
      palette[transparent] = {0, 0, 0, true, true};
      info.TransparentColour = transparent;
      for (size_t index = 0; index < reduced.colours.size(); ++index) {
        if (image.Transparent(static_cast<size_t>(first_row) * width + index)) reduced.colours[index] = transparent;
      }
    }
    // Every cell of these images is painted: no number is kept for a white fill (which
    // would be a register beyond the terminal's when the colours take them all).
    info.UsedColours = 255;
    OutputSettings settings;
    settings.DestinationKind = DestinationKind::Sixel;
    settings.FirstColumn = 1;
    settings.LastColumn = image.width;
    settings.FirstRow = 1;
    settings.LastRow = rows;

    MemoryFileSystem files;
    OutputStream output(files, console_);
    if (!output.OpenNamed("-")) return {};
    SixelWriter writer;
    writer.Open(output, settings, info, palette, transparency);
    for (int row = 0; row < rows; ++row) {
      writer.Pixels(1, row + 1, reduced.colours.data() + static_cast<size_t>(row) * width, image.width);
    }
    writer.Finish(palette);
    output.Close();
    const std::vector<uint8_t> bytes = files.StandardOutput();
    return std::string(bytes.begin(), bytes.end());
  }

 private:
  Console& console_;
  ReductionWorkspace workspace_;
};

}  // namespace

std::unique_ptr<TerminalImageCoder> MakeTerminalImageCoder(Console& console) {
  return std::make_unique<StageImageCoder>(console);
}

}  // namespace murv
