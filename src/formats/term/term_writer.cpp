#include "formats/term/term_writer.h"

#include <algorithm>
#include <utility>

#include "formats/stage.h"
#include "platform/terminal_sheet.h"

namespace murv {

void TerminalWriter::Open(Writing& output, const OutputSettings& settings, const PictureInfo& picture,
                          const PaletteTable& palette) {
  output_ = &output.output;
  SheetPlace place = output.Sheet();
  sheet_ = place.sheet;
  name_ = std::move(place.name);
  // No file: the pictures go to standard output, the terminal.
  if (!output_->IsOpen()) output_->OpenNamed("-");
  width_ = std::max(settings.LastColumn - settings.FirstColumn + 1, 0);
  height_ = std::max(settings.LastRow - settings.FirstRow + 1, 0);
  // Rows that never come (a conversion stopped early) stay black.
  pixels_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), Rgb{});
  keeps_transparency_ = output.Ask().TransparencyKeptFor() != DestinationKind::Analysis && !settings.Inverse;
  transparent_ = keeps_transparency_ ? picture.TransparentColour : -1;
  alpha_.clear();
  if (keeps_transparency_) alpha_.assign(pixels_.size(), 255);
  palette_.resize(256);
  for (int colour = 0; colour < 256; ++colour) {
    palette_[colour] = {palette[colour].Red, palette[colour].Green, palette[colour].Blue};
  }
}

Rgb* TerminalWriter::Row(int column, int row, int& count) {
  if (row < 1 || row > height_ || column < 1 || column > width_) return nullptr;
  count = std::min(count, width_ - column + 1);
  return pixels_.data() + static_cast<size_t>(row - 1) * static_cast<size_t>(width_) + (column - 1);
}

void TerminalWriter::Pixels(int column, int row, const uint8_t* colours, int count) {
  Rgb* target = Row(column, row, count);
  if (target == nullptr) return;
  for (int index = 0; index < count; ++index) target[index] = palette_[colours[index]];
  if (transparent_ < 0) return;
  uint8_t* alpha = alpha_.data() + (target - pixels_.data());
  for (int index = 0; index < count; ++index) alpha[index] = colours[index] == transparent_ ? 0 : 255;
}

void TerminalWriter::TrueColourPixels(int column, int row, const uint8_t* rgb, int count) {
  Rgb* target = Row(column, row, count);
  if (target == nullptr) return;
  for (int index = 0; index < count; ++index) target[index] = {rgb[3 * index], rgb[3 * index + 1], rgb[3 * index + 2]};
}

void TerminalWriter::TrueColourAlphaPixels(int column, int row, const uint8_t* rgba, int count) {
  Rgb* target = Row(column, row, count);
  if (target == nullptr) return;
  for (int index = 0; index < count; ++index) target[index] = {rgba[4 * index], rgba[4 * index + 1], rgba[4 * index + 2]};
  if (alpha_.empty()) return;
  uint8_t* alpha = alpha_.data() + (target - pixels_.data());
  for (int index = 0; index < count; ++index) alpha[index] = rgba[4 * index + 3];
}

void TerminalWriter::Finish(const PaletteTable& /*palette*/) {
  if (sheet_ != nullptr && width_ > 0 && height_ > 0) {
    ScaledImage image;
    image.width = width_;
    image.height = height_;
    image.pixels = std::move(pixels_);
    if (std::any_of(alpha_.begin(), alpha_.end(), [](uint8_t alpha) { return alpha != 255; })) {
      image.alpha = std::move(alpha_);
    }
    output_->WriteText(sheet_->Place(image, name_));
  }
  output_->Close();
}

constexpr DestinationChoice TerminalDestination{
    .answer = "TERM",
    .kind = DestinationKind::Registered,
    .batch_only = true,
    .extension = "",
    .keeps_transparency = true,
    .make_writer = []() -> std::unique_ptr<Writer> { return std::make_unique<TerminalWriter>(); },
    .help = "elk plaatje in de terminal, passend in het venster (kitty, iterm, sixel of blocks)",
};

}  // namespace murv
