#include "formats/colour/colour_stage.h"

#include <algorithm>
#include <array>
#include <new>

#include "console/errors.h"
#include "formats/colour/picture_memory.h"
#include "formats/stage.h"
#include "picture/registry.h"

namespace murv {

ColourStage::ColourStage(std::unique_ptr<Writer> destination, int maximum_colours,
                         DitherMethod method)
    : destination_(std::move(destination)),
      maximum_colours_(std::clamp(maximum_colours, 2, 256)),
      method_(method) {}

void ColourStage::Open(Writing& context, const OutputSettings& settings, const PictureInfo& picture,
                       const PaletteTable& palette) {
  context_ = &context;
  settings_ = settings;
  picture_ = picture;
  palette_ = palette;
  width_ = std::max(settings.LastColumn - settings.FirstColumn + 1, 0);
  height_ = std::max(RowsInsidePicture(settings, picture), 0);
  rows_received_ = 0;
  rgb_.clear();
  rgba_.clear();
  keeps_transparency_ = context.Ask().TransparencyKeptFor() != DestinationKind::Analysis && !settings.Inverse;
  try {
    // Pixels that never come (a region past the picture's right edge) are colour 0.
    numbers_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0);
  } catch (const std::bad_alloc&) {
    ReportError(context, ErrorCode::OutOfMemory, Severity::Fatal, settings.DestinationKind);
  }
}

long ColourStage::Place(int column, int row) const {
  if (column < 1 || column > width_ || row < 1 || row > height_) return -1;
  return static_cast<long>(row - 1) * width_ + (column - 1);
}

void ColourStage::Pixel(int column, int row, uint8_t colour) {
  const long place = Place(column, row);
  if (place < 0) return;
  rows_received_ = std::max(rows_received_, row);
  numbers_[static_cast<size_t>(place)] = colour;
}

void ColourStage::Pixels(int column, int row, const uint8_t* colours, int count) {
  const long place = Place(column, row);
  if (place < 0 || count <= 0) return;
  rows_received_ = std::max(rows_received_, row);
  const int length = std::min(count, width_ - column + 1);
  std::copy(colours, colours + length, numbers_.begin() + place);
}

void ColourStage::Store(std::vector<uint8_t>& store, int bytes, int column, int row, const uint8_t* pixels,
                        int count) {
  const long place = Place(column, row);
  if (place < 0 || count <= 0) return;
  if (store.empty()) {
    try {
      // Pixels that never come are black and opaque, as colour 0 is.
      store.assign(static_cast<size_t>(bytes) * numbers_.size(), 0);
      for (size_t index = 3; bytes == 4 && index < store.size(); index += 4) store[index] = 255;
    } catch (const std::bad_alloc&) {
      ReportError(*context_, ErrorCode::OutOfMemory, Severity::Fatal, settings_.DestinationKind);
    }
  }
  rows_received_ = std::max(rows_received_, row);
  const int length = std::min(count, width_ - column + 1);
  std::copy(pixels, pixels + bytes * length, store.begin() + bytes * place);
}

void ColourStage::TrueColourPixels(int column, int row, const uint8_t* rgb, int count) {
  Store(rgb_, 3, column, row, rgb, count);
}

void ColourStage::TrueColourAlphaPixels(int column, int row, const uint8_t* rgba, int count) {
  Store(rgba_, 4, column, row, rgba, count);
}

void ColourStage::HandOver(const PictureInfo& picture, const PaletteTable& palette,
                           const uint8_t* colours) {
  Writer& destination = *destination_;
  destination.Open(*context_, settings_, picture, palette);
  for (int row = 1; row <= rows_received_; ++row) {
    destination.Pixels(1, row, colours + static_cast<size_t>(row - 1) * width_, width_);
  }
  destination.Finish(palette);
}

void ColourStage::Finish(const PaletteTable& /*palette*/) {
  if (!rgba_.empty()) {
    FinishLeavingOut();
    return;
  }
  const size_t pixels = static_cast<size_t>(width_) * static_cast<size_t>(rows_received_);
  if (rgb_.empty()) {
    // Colour numbers: kept as they are when they are few enough.
    std::array<bool, 256> used{};
    for (size_t pixel = 0; pixel < pixels; ++pixel) used[numbers_[pixel]] = true;
    const int count = static_cast<int>(std::count(used.begin(), used.end(), true));
    if (count <= maximum_colours_) {
      PaletteTable palette = palette_;
      PictureInfo picture = picture_;
      for (int colour = 0; colour < 256; ++colour) palette[colour].Used = used[colour];
      picture.UsedColours = static_cast<int16_t>(std::max(count, 1));
      HandOver(picture, palette, numbers_.data());
      return;
    }
    const int transparent = picture_.TransparentColour;
    if (keeps_transparency_ && transparent >= 0 && transparent < 256) {
      // The transparent colour number stays left out: the others are reduced around it.
      try {
        rgba_.resize(4 * numbers_.size());
      } catch (const std::bad_alloc&) {
        ReportError(*context_, ErrorCode::OutOfMemory, Severity::Fatal, settings_.DestinationKind);
      }
      for (size_t pixel = 0; pixel < numbers_.size(); ++pixel) {
        const PaletteEntry& entry = palette_[numbers_[pixel]];
        const uint8_t alpha = numbers_[pixel] == transparent ? 0 : 255;
        const uint8_t rgba[4] = {entry.Red, entry.Green, entry.Blue, alpha};
        std::copy(rgba, rgba + 4, rgba_.begin() + 4 * static_cast<long>(pixel));
      }
      FinishLeavingOut();
      return;
    }
    try {
      rgb_.resize(3 * numbers_.size());
    } catch (const std::bad_alloc&) {
      ReportError(*context_, ErrorCode::OutOfMemory, Severity::Fatal, settings_.DestinationKind);
    }
    for (size_t pixel = 0; pixel < pixels; ++pixel) {
      const PaletteEntry& entry = palette_[numbers_[pixel]];
      rgb_[3 * pixel] = entry.Red;
      rgb_[3 * pixel + 1] = entry.Green;
      rgb_[3 * pixel + 2] = entry.Blue;
    }
  }
  ReducedPicture reduced = Reduced(maximum_colours_);
  PaletteTable palette;
  std::array<bool, 256> used{};
  for (uint8_t colour : reduced.colours) used[colour] = true;
  int count = 0;
  for (size_t index = 0; index < reduced.palette.size() && index < 256; ++index) {
    const ColourValue& colour = reduced.palette[index];
    palette[static_cast<int>(index)] = {colour.Red, colour.Green, colour.Blue, true, used[index]};
    count += used[index] ? 1 : 0;
  }
  PictureInfo picture = picture_;
  picture.UsedColours = static_cast<int16_t>(std::max(count, 1));
  picture.DefinedColours = static_cast<int16_t>(reduced.palette.size());
  if (reduced.colours.empty()) {
    reduced.colours.assign(numbers_.size(), 0);
    palette[0].Used = true;
  }
  HandOver(picture, palette, reduced.colours.data());
}

ReducedPicture ColourStage::Reduced(int colours) {
  ReducedPicture reduced;
  ReductionOptions options;
  options.maximum_colours = colours;
  options.dithering = method_ == DitherMethod::None ? Dithering::Off : Dithering::On;
  options.method = method_;
  options.effort = context_->Ask().PaletteCare();
  options.workspace = &context_->Memory().workspace;
  const PixelPicture source{rgb_.data(), width_, rows_received_, PixelLayout::Rgb};
  if (rows_received_ > 0 && width_ > 0 && ReduceColours(source, options, reduced) != ReductionResult::Done) {
    ReportError(*context_, ErrorCode::OutOfMemory, Severity::Fatal, settings_.DestinationKind);
  }
  rgb_.clear();
  rgb_.shrink_to_fit();
  return reduced;
}

void ColourStage::FinishLeavingOut() {
  const size_t pixels = static_cast<size_t>(width_) * static_cast<size_t>(rows_received_);
  std::vector<bool> left_out;
  try {
    left_out = LeaveOutUncovered(rgba_.data(), pixels, rgb_);
  } catch (const std::bad_alloc&) {
    ReportError(*context_, ErrorCode::OutOfMemory, Severity::Fatal, settings_.DestinationKind);
  }
  rgba_.clear();
  rgba_.shrink_to_fit();
  const bool any_left_out = std::find(left_out.begin(), left_out.end(), true) != left_out.end();
  ReducedPicture reduced = Reduced(any_left_out ? std::max(maximum_colours_ - 1, 1) : maximum_colours_);
  if (reduced.colours.size() < pixels) reduced.colours.resize(numbers_.size(), 0);
  PaletteTable palette;
  std::array<bool, 256> used{};
  const uint8_t transparent = static_cast<uint8_t>(std::min<size_t>(reduced.palette.size(), 255));
  for (size_t pixel = 0; pixel < pixels; ++pixel) {
    if (left_out[pixel]) reduced.colours[pixel] = transparent;
    used[reduced.colours[pixel]] = true;
  }
  int count = 0;
  for (size_t index = 0; index < reduced.palette.size() && index < 256; ++index) {
    const ColourValue& colour = reduced.palette[index];
    palette[static_cast<int>(index)] = {colour.Red, colour.Green, colour.Blue, true, used[index]};
  }
  PictureInfo picture = picture_;
  picture.TransparentColour = -1;
  if (any_left_out) {
    palette[transparent] = {0, 0, 0, true, true};
    picture.TransparentColour = transparent;
  }
  for (int colour = 0; colour < 256; ++colour) count += palette[colour].Used ? 1 : 0;
  picture.UsedColours = static_cast<int16_t>(std::max(count, 1));
  picture.DefinedColours = static_cast<int16_t>(reduced.palette.size() + (any_left_out ? 1 : 0));
  if (reduced.colours.empty()) {
    reduced.colours.assign(numbers_.size(), 0);
    palette[0].Used = true;
  }
  HandOver(picture, palette, reduced.colours.data());
}

std::unique_ptr<Writer> WithColourStage(std::unique_ptr<Writer> writer,
                                        const OutputSettings& settings) {
  const DestinationChoice* destination = DestinationOf(settings);
  const bool reduces = destination != nullptr && destination->takes_colour_count;
  const bool chosen = settings.Dither != DitherMethod::Automatic;
  if (writer == nullptr || !reduces || (settings.Colours >= 256 && !chosen)) return writer;
  // Floyd-Steinberg unless another method is asked for.
  const DitherMethod method = chosen ? settings.Dither : DitherMethod::FloydSteinberg;
  return std::make_unique<ColourStage>(std::move(writer), settings.Colours, method);
}

}  // namespace murv
