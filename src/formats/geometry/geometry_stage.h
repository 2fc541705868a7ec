// The geometry stage between a reader and the writer: it takes the region's pixels as the
// pixel sink hands them on, and at the end scales them, places them in the destination's
// frame on the background and hands the frame to the writer, which sees a picture of the
// frame's size. Colours are reduced after scaling, on the scaled picture, and only for a
// writer that takes colour numbers.
#pragma once

#include <memory>
#include <vector>

#include "picture/writer.h"
#include "formats/colour/colour_reduction.h"
#include "formats/geometry/geometry_plan.h"

namespace murv {

class GeometryStage final : public Writer {
 public:
  // `colours`: the most the writer shows (a screen mode of 16), 2 to 256.
  GeometryStage(std::unique_ptr<Writer> writer, const GeometryPlan& plan, const GeometryRequest& request,
                int colours = 256)
      : writer_(std::move(writer)), plan_(plan), request_(request), colours_(colours) {}

  void Open(Writing& context, const OutputSettings& settings, const PictureInfo& picture,
            const PaletteTable& palette) override;
  void Pixel(int column, int row, uint8_t colour) override { Pixels(column, row, &colour, 1); }
  void Pixels(int column, int row, const uint8_t* colours, int count) override;
  // Every pixel's own colour is welcome: colours are reduced after scaling.
  bool TakesTrueColour() const override { return true; }
  void TrueColourPixels(int column, int row, const uint8_t* rgb, int count) override;
  // Where the run keeps transparent pixels (PNG, sixel), they come with their alpha and
  // stay transparent through the scaling.
  bool TakesAlpha() const override { return keeps_transparency_; }
  void TrueColourAlphaPixels(int column, int row, const uint8_t* rgba, int count) override;
  void Finish(const PaletteTable& palette) override;

 private:
  // Whether the region goes by colour numbers: few colours enlarged by a whole factor
  // (pixel art), nearest neighbour asked for, or no scaling at all.
  bool KeepsColourNumbers() const;
  // The frame in colour numbers of the source's palette, plus the background; false when
  // the palette has no room for it.
  bool FrameOfColourNumbers(std::vector<uint8_t>& frame, PaletteTable& palette) const;
  // From here on the region is kept in colours, `channels` bytes a pixel at least: the
  // colour numbers so far become colours.
  void KeepColours(int channels);
  // A colour number as red, green, blue (and alpha, with four channels: the transparent
  // colour wholly transparent where the run keeps it).
  void ColourOf(uint8_t number, uint8_t* pixel, int channels) const;
  // The colour numbers' room, made when the first of them comes.
  void KeepNumbers();
  // Whether the region's colours are scaled as their rows arrive, band by band, so that the
  // whole region is never held: a large region scaled with a kernel; from its first row on.
  bool StartsStreaming(int row, int column);
  // A row's pixels to the scaler that takes them as they come: red, green and blue.
  void Stream(int row, int column, const uint8_t* rgb, int count);
  // The frame scaled in linear light: as red, green and blue on the background; or, where
  // the run keeps transparent pixels and the region has some, as red, green, blue and alpha
  // (true), the padding transparent too.
  bool FrameOfColours(std::vector<uint8_t>& frame);
  // The scaled region (`channels` bytes a pixel) placed in the frame.
  void PlaceScaled(std::vector<uint8_t>&& scaled, size_t channels, bool alpha, std::vector<uint8_t>& frame) const;
  // A frame with alpha to a writer that takes colour numbers: a pixel less than half
  // covered is left out (the transparent colour, after the others), the others keep their
  // own colour, which the scaling weighted by alpha.
  void HandOverLeavingOut(std::vector<uint8_t>& frame);
  // `rgb`: three bytes a pixel, or four with `alpha`.
  void HandOver(const std::vector<uint8_t>& numbers, const std::vector<uint8_t>* rgb,
                const PaletteTable& palette, bool alpha = false);
  // The reduced colours of the frame for a writer of colour numbers, at most `colours`.
  void Reduce(const std::vector<uint8_t>& frame, int colours, ReducedPicture& reduced);
  BackgroundColour Background() const { return request_.background.value_or(BackgroundColour{}); }

  std::unique_ptr<Writer> writer_;
  GeometryPlan plan_;
  GeometryRequest request_;
  int colours_ = 256;
  Writing* context_ = nullptr;
  OutputSettings settings_;
  PictureInfo picture_;
  PaletteTable palette_;
  int width_ = 0;  // the region's pixels inside the picture
  int height_ = 0;
  // The region as colour numbers while only those arrive; as red, green and blue once a
  // pixel comes with its own colour, and alpha once one comes with that.
  std::vector<uint8_t> numbers_;
  bool numbers_came_ = false;
  std::vector<uint8_t> rgb_;
  bool true_colour_ = false;
  int channels_ = 3;
  // The scaler the region's colours go to as they arrive, and what it makes.
  std::unique_ptr<StreamedResample> streamed_;
  std::vector<uint8_t> streamed_scaled_;
  std::vector<uint8_t> streamed_row_;
  // The run leaves transparent pixels out of what it writes.
  bool keeps_transparency_ = false;
};

}  // namespace murv
