// The colour stage of a conversion to a file of at most N colours (--colors, --dither): it
// takes the region's pixels, as colour numbers or as each pixel's own colour, and when the
// last has come hands the destination's writer the picture in at most N colours. A picture
// of no more than N colours keeps them exactly; others are reduced and dithered here.
#pragma once

#include <memory>
#include <vector>

#include "picture/writer.h"
#include "formats/colour/colour_reduction.h"

namespace murv {

class ColourStage final : public Writer {
 public:
  ColourStage(std::unique_ptr<Writer> destination, int maximum_colours, DitherMethod method);

  void Open(Writing& context, const OutputSettings& settings, const PictureInfo& picture,
            const PaletteTable& palette) override;
  void Pixel(int column, int row, uint8_t colour) override;
  void Pixels(int column, int row, const uint8_t* colours, int count) override;
  bool TakesTrueColour() const override { return true; }
  void TrueColourPixels(int column, int row, const uint8_t* rgb, int count) override;
  // A run that keeps transparency gets each pixel's alpha: those less than half covered are
  // left out, in a colour number of their own after the N - 1 others.
  bool TakesAlpha() const override { return keeps_transparency_; }
  void TrueColourAlphaPixels(int column, int row, const uint8_t* rgba, int count) override;
  void Finish(const PaletteTable& palette) override;

 private:
  // The place of a pixel in the stores, or -1 outside the region.
  long Place(int column, int row) const;
  // Hands the destination rows 1 to rows_received_ of colour numbers into `palette`.
  void HandOver(const PictureInfo& picture, const PaletteTable& palette, const uint8_t* colours);
  // Pixels of `bytes` bytes each into `store`, made on the first.
  void Store(std::vector<uint8_t>& store, int bytes, int column, int row, const uint8_t* pixels, int count);
  // Finish for a picture that came with alpha.
  void FinishLeavingOut();
  // The reduction of rgb_ to `colours` colours.
  ReducedPicture Reduced(int colours);

  std::unique_ptr<Writer> destination_;
  int maximum_colours_;
  DitherMethod method_;
  Writing* context_ = nullptr;
  OutputSettings settings_{};
  PictureInfo picture_{};
  PaletteTable palette_{};
  int width_ = 0;
  int height_ = 0;
  int rows_received_ = 0;
  // Colour numbers as they came; each pixel's own colour once a source sends those.
  std::vector<uint8_t> numbers_;
  std::vector<uint8_t> rgb_;
  bool keeps_transparency_ = false;
  std::vector<uint8_t> rgba_;  // each pixel's colour and alpha, when they come so
};

// The destination's writer behind a colour stage when the settings ask for fewer colours
// or for a dithering (PCX, PNG and sixel); the writer itself otherwise.
std::unique_ptr<Writer> WithColourStage(std::unique_ptr<Writer> writer,
                                        const OutputSettings& settings);

}  // namespace murv
