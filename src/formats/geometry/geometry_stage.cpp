#include "formats/geometry/geometry_stage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "console/errors.h"
#include "formats/colour/picture_memory.h"
#include "formats/stage.h"
#include "formats/colour/colour_reduction.h"

namespace murv {

namespace {

// Pictures of at most this many colours enlarged by a whole factor are pixel art: they keep
// their pixels sharp.
constexpr int PixelArtColours = 16;

size_t Area(int width, int height) { return static_cast<size_t>(width) * static_cast<size_t>(height); }

}  // namespace

void GeometryStage::Open(Writing& context, const OutputSettings& settings, const PictureInfo& picture,
                         const PaletteTable& palette) {
  context_ = &context;
  settings_ = settings;
  if (settings.DestinationKind == DestinationKind::Screen) context.HoldRows(true);
  picture_ = picture;
  palette_ = palette;
  keeps_transparency_ = context.Ask().TransparencyKeptFor() != DestinationKind::Analysis && !settings.Inverse;
  width_ = std::max(0, std::min<int>(settings.LastColumn, picture.Columns) - settings.FirstColumn + 1);
  height_ = RowsInsidePicture(settings, picture);
  // A picture decoded smaller arrives that much smaller; its region is the whole picture.
  const int scale = std::max<int>(picture.DecodedScale, 1);
  width_ = (width_ + scale - 1) / scale;
  height_ = (height_ + scale - 1) / scale;
  numbers_ = {};
  numbers_came_ = false;
  streamed_.reset();
  streamed_scaled_ = {};
  rgb_.clear();
  true_colour_ = false;
  channels_ = 3;
}

void GeometryStage::ColourOf(uint8_t number, uint8_t* pixel, int channels) const {
  const PaletteEntry& entry = palette_[number];
  pixel[0] = entry.Red;
  pixel[1] = entry.Green;
  pixel[2] = entry.Blue;
  if (channels == 4) pixel[3] = keeps_transparency_ && number == picture_.TransparentColour ? 0 : 255;
}

void GeometryStage::KeepNumbers() {
  if (true_colour_ || !numbers_.empty()) return;
  try {
    numbers_.assign(Area(width_, height_), 0);
  } catch (const std::bad_alloc&) {
    ReportError(*context_, ErrorCode::OutOfMemory, Severity::Fatal, settings_.DestinationKind);
  }
}

bool GeometryStage::StartsStreaming(int row, int column) {
  if (streamed_ != nullptr) return true;
  if (true_colour_ || numbers_came_ || row != 1 || column != 1 || request_.kernel == ResampleKernel::Nearest ||
      ResampleBands(width_, height_, 3, plan_.scaled_height) == 1) {
    return false;
  }
  try {
    streamed_scaled_.resize(3 * Area(plan_.scaled_width, plan_.scaled_height));
    streamed_row_.resize(3 * static_cast<size_t>(width_));
    streamed_ = std::make_unique<StreamedResample>(width_, height_, 3, streamed_scaled_.data(), plan_.scaled_width,
                                                   plan_.scaled_height, request_.kernel);
  } catch (const std::bad_alloc&) {
    ReportError(*context_, ErrorCode::OutOfMemory, Severity::Fatal, settings_.DestinationKind);
  }
  numbers_ = {};
  true_colour_ = true;
  channels_ = 3;
  return true;
}

void GeometryStage::Stream(int row, int column, const uint8_t* rgb, int count) {
  try {
    streamed_->Put(row - 1, column - 1, rgb, count);
  } catch (const std::bad_alloc&) {
    ReportError(*context_, ErrorCode::OutOfMemory, Severity::Fatal, settings_.DestinationKind);
  }
}

void GeometryStage::Pixels(int column, int row, const uint8_t* colours, int count) {
  if (row < 1 || row > height_ || column < 1) return;
  count = std::min(count, width_ - column + 1);
  if (count <= 0) return;
  if (streamed_ != nullptr) {
    for (int index = 0; index < count; ++index) ColourOf(colours[index], &streamed_row_[3 * index], 3);
    Stream(row, column, streamed_row_.data(), count);
    return;
  }
  KeepNumbers();
  const size_t at = Area(width_, row - 1) + static_cast<size_t>(column - 1);
  if (!true_colour_) {
    std::memcpy(numbers_.data() + at, colours, static_cast<size_t>(count));
    numbers_came_ = true;
    return;
  }
  const size_t bytes = static_cast<size_t>(channels_);
  for (int index = 0; index < count; ++index) {
    ColourOf(colours[index], rgb_.data() + bytes * (at + static_cast<size_t>(index)), channels_);
  }
}

void GeometryStage::KeepColours(int channels) {
  if (true_colour_ && channels <= channels_) return;
  std::vector<uint8_t> colours;
  try {
    colours.resize(static_cast<size_t>(channels) * Area(width_, height_));
  } catch (const std::bad_alloc&) {
    ReportError(*context_, ErrorCode::OutOfMemory, Severity::Fatal, settings_.DestinationKind);
  }
  if (true_colour_) {
    // Red, green and blue so far: they become opaque.
    for (size_t index = 0; index < Area(width_, height_); ++index) {
      std::memcpy(&colours[4 * index], &rgb_[3 * index], 3);
      colours[4 * index + 3] = 255;
    }
  } else {
    for (size_t index = 0; index < numbers_.size() && numbers_came_; ++index) {
      ColourOf(numbers_[index], &colours[static_cast<size_t>(channels) * index], channels);
    }
    for (size_t index = 3; index < colours.size() && channels == 4 && !numbers_came_; index += 4) {
      colours[index] = 255;
    }
  }
  rgb_ = std::move(colours);
  numbers_ = {};
  true_colour_ = true;
  channels_ = channels;
}

void GeometryStage::TrueColourPixels(int column, int row, const uint8_t* rgb, int count) {
  if (StartsStreaming(row, column)) {
    if (row >= 1 && row <= height_ && column >= 1) Stream(row, column, rgb, std::min(count, width_ - column + 1));
    return;
  }
  KeepColours(3);
  if (row < 1 || row > height_ || column < 1) return;
  count = std::min(count, width_ - column + 1);
  if (count <= 0) return;
  uint8_t* pixel = rgb_.data() + static_cast<size_t>(channels_) * (Area(width_, row - 1) + static_cast<size_t>(column - 1));
  if (channels_ == 3) {
    std::memcpy(pixel, rgb, 3 * static_cast<size_t>(count));
    return;
  }
  for (int index = 0; index < count; ++index, pixel += 4) {
    std::memcpy(pixel, rgb + 3 * index, 3);
    pixel[3] = 255;
  }
}

void GeometryStage::TrueColourAlphaPixels(int column, int row, const uint8_t* rgba, int count) {
  if (streamed_ != nullptr) {
    // Rows with alpha after opaque ones: the scaler streamed takes no alpha, so they show
    // the background.
    if (row < 1 || row > height_ || column < 1) return;
    count = std::min(count, width_ - column + 1);
    const BackgroundColour background = Background();
    const uint8_t fill[3] = {background.red, background.green, background.blue};
    for (int index = 0; index < count; ++index) {
      const uint8_t* in = rgba + 4 * index;
      for (int component = 0; component < 3; ++component) {
        streamed_row_[3 * index + component] =
            static_cast<uint8_t>((in[component] * in[3] + fill[component] * (255 - in[3]) + 127) / 255);
      }
    }
    if (count > 0) Stream(row, column, streamed_row_.data(), count);
    return;
  }
  KeepColours(4);
  if (row < 1 || row > height_ || column < 1) return;
  count = std::min(count, width_ - column + 1);
  if (count <= 0) return;
  std::memcpy(rgb_.data() + 4 * (Area(width_, row - 1) + static_cast<size_t>(column - 1)), rgba,
              4 * static_cast<size_t>(count));
}

bool GeometryStage::KeepsColourNumbers() const {
  if (true_colour_) return false;
  const bool unscaled = plan_.scaled_width == width_ && plan_.scaled_height == height_;
  if (unscaled || request_.kernel == ResampleKernel::Nearest) return true;
  if (request_.kernel != ResampleKernel::Automatic || picture_.UsedColours > PixelArtColours) return false;
  return plan_.scaled_width % width_ == 0 && plan_.scaled_height % height_ == 0 &&
         plan_.scaled_width >= width_ && plan_.scaled_height >= height_;
}

bool GeometryStage::FrameOfColourNumbers(std::vector<uint8_t>& frame, PaletteTable& palette) const {
  // The background is a colour the palette has, or takes a number no pixel uses.
  const BackgroundColour background = Background();
  const bool padded = plan_.left > plan_.box_left || plan_.top > plan_.box_top ||
                      plan_.left + plan_.scaled_width < plan_.box_left + plan_.box_width ||
                      plan_.top + plan_.scaled_height < plan_.box_top + plan_.box_height ||
                      plan_.box_width < plan_.frame_width || plan_.box_height < plan_.frame_height;
  // Where the run keeps the picture's transparent pixels, the padding is left out too.
  int fill = keeps_transparency_ && padded ? picture_.TransparentColour : -1;
  for (int colour = 0; colour < 256 && fill < 0 && padded; ++colour) {
    const PaletteEntry& entry = palette[colour];
    if (entry.Used && entry.Red == background.red && entry.Green == background.green &&
        entry.Blue == background.blue) {
      fill = colour;
    }
  }
  for (int colour = 0; colour < 256 && fill < 0 && padded; ++colour) {
    if (!palette[colour].Used) {
      fill = colour;
      palette[colour] = {background.red, background.green, background.blue, true, true};
    }
  }
  if (padded && fill < 0) return false;
  std::vector<uint8_t> scaled(Area(plan_.scaled_width, plan_.scaled_height));
  ResampleNearest(numbers_.data(), width_, height_, 1, scaled.data(), plan_.scaled_width, plan_.scaled_height);
  frame.assign(Area(plan_.frame_width, plan_.frame_height), static_cast<uint8_t>(std::max(fill, 0)));
  const int first_column = std::max(plan_.left, plan_.box_left);
  const int end_column = std::min(plan_.left + plan_.scaled_width, plan_.box_left + plan_.box_width);
  const int first_row = std::max(plan_.top, plan_.box_top);
  const int end_row = std::min(plan_.top + plan_.scaled_height, plan_.box_top + plan_.box_height);
  for (int row = first_row; row < end_row && first_column < end_column; ++row) {
    std::memcpy(frame.data() + Area(plan_.frame_width, row) + first_column,
                scaled.data() + Area(plan_.scaled_width, row - plan_.top) + (first_column - plan_.left),
                static_cast<size_t>(end_column - first_column));
  }
  return true;
}

bool GeometryStage::FrameOfColours(std::vector<uint8_t>& frame) {
  if (streamed_ != nullptr) {
    const bool done = streamed_->Finish();
    streamed_.reset();
    if (!done) throw std::bad_alloc();
    PlaceScaled(std::move(streamed_scaled_), 3, false, frame);
    return false;
  }
  KeepNumbers();
  std::vector<uint8_t> source;
  const std::vector<uint8_t>* colours = &rgb_;
  int channels = channels_;
  if (!true_colour_) {
    // Colour numbers: with alpha only where the transparent colour is to stay out.
    channels = keeps_transparency_ && picture_.TransparentColour >= 0 ? 4 : 3;
    source.resize(static_cast<size_t>(channels) * numbers_.size());
    for (size_t index = 0; index < numbers_.size(); ++index) {
      ColourOf(numbers_[index], source.data() + static_cast<size_t>(channels) * index, channels);
    }
    colours = &source;
  }
  bool alpha = false;
  for (size_t index = 3; channels == 4 && keeps_transparency_ && !alpha && index < colours->size(); index += 4) {
    alpha = (*colours)[index] != 255;
  }
  const size_t in_bytes = static_cast<size_t>(channels);
  std::vector<uint8_t> scaled(in_bytes * Area(plan_.scaled_width, plan_.scaled_height));
  const bool resampled =
      channels == 4 ? ResampleRgba(colours->data(), width_, height_, scaled.data(), plan_.scaled_width,
                                   plan_.scaled_height, request_.kernel)
                    : ResampleRgb(colours->data(), width_, height_, scaled.data(), plan_.scaled_width,
                                  plan_.scaled_height, request_.kernel);
  if (!resampled) throw std::bad_alloc();
  // The region is not needed once scaled.
  source = {};
  rgb_ = {};
  numbers_ = {};
  PlaceScaled(std::move(scaled), in_bytes, alpha, frame);
  return alpha;
}

void GeometryStage::PlaceScaled(std::vector<uint8_t>&& scaled, size_t in_bytes, bool alpha,
                                std::vector<uint8_t>& frame) const {
  if (plan_.left == 0 && plan_.top == 0 && plan_.scaled_width == plan_.frame_width &&
      plan_.scaled_height == plan_.frame_height && plan_.box_left == 0 && plan_.box_top == 0 &&
      plan_.box_width == plan_.frame_width && plan_.box_height == plan_.frame_height &&
      in_bytes == (alpha ? 4 : 3)) {
    // The scaled region is the frame.
    frame = std::move(scaled);
    return;
  }
  const BackgroundColour background = Background();
  const std::array<uint8_t, 4> fill = {background.red, background.green, background.blue,
                                       static_cast<uint8_t>(alpha ? 0 : 255)};
  const size_t bytes = alpha ? 4 : 3;
  frame.resize(bytes * Area(plan_.frame_width, plan_.frame_height));
  const int first_column = std::max(plan_.left, plan_.box_left);
  const int end_column = std::min(plan_.left + plan_.scaled_width, plan_.box_left + plan_.box_width);
  const int first_row = std::max(plan_.top, plan_.box_top);
  const int end_row = std::min(plan_.top + plan_.scaled_height, plan_.box_top + plan_.box_height);
  const bool covered = first_column == 0 && end_column == plan_.frame_width && first_row == 0 &&
                       end_row == plan_.frame_height;
  for (size_t index = 0; index < frame.size() && !covered; index += bytes) {
    std::memcpy(frame.data() + index, fill.data(), bytes);
  }
  for (int row = first_row; row < end_row && first_column < end_column; ++row) {
    const uint8_t* in =
        scaled.data() + in_bytes * (Area(plan_.scaled_width, row - plan_.top) + (first_column - plan_.left));
    uint8_t* out = frame.data() + bytes * (Area(plan_.frame_width, row) + first_column);
    if (bytes == in_bytes) {
      std::memcpy(out, in, bytes * static_cast<size_t>(end_column - first_column));
      continue;
    }
    for (int column = first_column; column < end_column; ++column, in += 4, out += 3) {
      // Transparent pixels show the background.
      const int opacity = in[3];
      for (int component = 0; component < 3; ++component) {
        out[component] =
            static_cast<uint8_t>((in[component] * opacity + fill[component] * (255 - opacity) + 127) / 255);
      }
    }
  }
}

void GeometryStage::Reduce(const std::vector<uint8_t>& frame, int colours, ReducedPicture& reduced) {
  const PixelPicture pixels{frame.data(), plan_.frame_width, plan_.frame_height, PixelLayout::Rgb};
  ReductionResult result = ReductionResult::Done;
  if (picture_.Monochrome && !true_colour_) {
    // A picture of two colours stays one: the scaled greys are dithered between them.
    reduced.palette = {{palette_[0].Red, palette_[0].Green, palette_[0].Blue},
                       {palette_[1].Red, palette_[1].Green, palette_[1].Blue}};
    result = MapToPalette(pixels, reduced.palette, Dithering::On, reduced.colours);
  } else {
    ReductionOptions options;
    options.maximum_colours = colours;
    options.workspace = &context_->Memory().workspace;  // kept for the next picture
    options.effort = context_->Ask().PaletteCare();
    result = ReduceColours(pixels, options, reduced);
  }
  if (result != ReductionResult::Done) throw std::bad_alloc();
}

void GeometryStage::HandOverLeavingOut(std::vector<uint8_t>& frame) {
  const size_t pixels = Area(plan_.frame_width, plan_.frame_height);
  std::vector<uint8_t> rgb;
  const std::vector<bool> left_out = LeaveOutUncovered(frame.data(), pixels, rgb);
  frame = {};
  ReducedPicture reduced;
  Reduce(rgb, std::max(colours_ - 1, 1), reduced);
  const uint8_t transparent = static_cast<uint8_t>(std::min<size_t>(reduced.palette.size(), 255));
  for (size_t pixel = 0; pixel < pixels; ++pixel) {
    if (left_out[pixel]) reduced.colours[pixel] = transparent;
  }
  PaletteTable palette;
  for (size_t index = 0; index < reduced.palette.size() && index < 255; ++index) {
    const ColourValue& colour = reduced.palette[index];
    palette[static_cast<int>(index)] = {colour.Red, colour.Green, colour.Blue, true, false};
  }
  // Where the pixels cannot be left out they show the background.
  const BackgroundColour background = Background();
  palette[transparent] = {background.red, background.green, background.blue, true, false};
  picture_.TransparentColour = transparent;
  HandOver(reduced.colours, nullptr, palette);
}

void GeometryStage::HandOver(const std::vector<uint8_t>& numbers, const std::vector<uint8_t>* rgb,
                             const PaletteTable& given, bool alpha) {
  PaletteTable palette = given;
  std::array<bool, 256> used{};
  for (uint8_t number : numbers) used[number] = true;
  // Pixels that all come with their own colours use every colour the palette defines.
  for (int colour = 0; colour < 256 && numbers.empty(); ++colour) used[colour] = given[colour].Defined;
  int used_count = 0;
  int defined_count = 0;
  for (int colour = 0; colour < 256; ++colour) {
    palette[colour].Used = used[colour];
    if (used[colour]) ++used_count;
    if (palette[colour].Defined) ++defined_count;
  }
  OutputSettings settings = settings_;
  settings.FirstColumn = 1;
  settings.LastColumn = plan_.frame_width;
  settings.FirstRow = 1;
  settings.LastRow = plan_.frame_height;
  settings.Inverse = false;  // the pixel sink has inverted the colours already
  PictureInfo picture = picture_;
  picture.Columns = plan_.frame_width;
  picture.Rows = plan_.frame_height;
  picture.UsedColours = static_cast<int16_t>(used_count);
  picture.DefinedColours = static_cast<int16_t>(defined_count);
  bool only_zero_and_one = true;
  for (int colour = 2; colour < 256; ++colour) only_zero_and_one = only_zero_and_one && !used[colour];
  picture.Monochrome = only_zero_and_one && (picture_.Monochrome || used_count == 2);
  writer_->Open(*context_, settings, picture, palette);
  // Without colour numbers the colours go as they are (TakesTrueColourFor said they may).
  const bool by_colour = rgb != nullptr && (numbers.empty() || writer_->TakesTrueColour());
  std::vector<uint8_t> composed;
  if (alpha && !writer_->TakesAlpha()) composed.resize(3 * static_cast<size_t>(plan_.frame_width));
  const BackgroundColour background = Background();
  const uint8_t fill[3] = {background.red, background.green, background.blue};
  for (int row = 1; row <= plan_.frame_height; ++row) {
    const size_t start = Area(plan_.frame_width, row - 1);
    if (alpha && composed.empty()) {
      writer_->TrueColourAlphaPixels(1, row, rgb->data() + 4 * start, plan_.frame_width);
    } else if (alpha) {
      // A writer that takes no alpha after all: the pixels go onto the background.
      const uint8_t* in = rgb->data() + 4 * start;
      uint8_t* out = composed.data();
      for (int column = 0; column < plan_.frame_width; ++column, in += 4, out += 3) {
        for (int component = 0; component < 3; ++component) {
          out[component] = static_cast<uint8_t>((in[component] * in[3] + fill[component] * (255 - in[3]) + 127) / 255);
        }
      }
      writer_->TrueColourPixels(1, row, composed.data(), plan_.frame_width);
    } else if (by_colour) {
      writer_->TrueColourPixels(1, row, rgb->data() + 3 * start, plan_.frame_width);
    } else {
      writer_->Pixels(1, row, numbers.data() + start, plan_.frame_width);
    }
  }
  if (settings_.DestinationKind == DestinationKind::Screen) {
    context_->HoldRows(false);
    ShowUntilKey(*context_);
  }
  writer_->Finish(palette);
}

void GeometryStage::Finish(const PaletteTable& /*palette*/) {
  try {
    std::vector<uint8_t> numbers;
    PaletteTable palette = palette_;
    if (KeepsColourNumbers()) KeepNumbers();
    if (KeepsColourNumbers() && FrameOfColourNumbers(numbers, palette)) {
      HandOver(numbers, nullptr, palette);
      return;
    }
    std::vector<uint8_t> frame;
    const bool alpha = FrameOfColours(frame);
    // Scaled colours are no longer colour numbers: the transparent pixels are on the
    // background now, or carry their alpha.
    picture_.TransparentColour = -1;
    if (writer_->TakesTrueColourFor(settings_)) {
      // Every pixel goes with its own colour: nothing to reduce.
      HandOver({}, &frame, palette_, alpha);
      return;
    }
    if (alpha) {
      HandOverLeavingOut(frame);
      return;
    }
    ReducedPicture reduced;
    Reduce(frame, colours_, reduced);
    palette = PaletteTable{};
    for (size_t index = 0; index < reduced.palette.size() && index < 256; ++index) {
      const ColourValue& colour = reduced.palette[index];
      palette[static_cast<int>(index)] = {colour.Red, colour.Green, colour.Blue, true, false};
    }
    HandOver(reduced.colours, &frame, palette);
  } catch (const std::bad_alloc&) {
    ReportError(*context_, ErrorCode::OutOfMemory, Severity::Fatal, settings_.DestinationKind);
  }
}

}  // namespace murv
