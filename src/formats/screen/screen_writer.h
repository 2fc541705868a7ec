// The screen as a destination: opens the low or the high display mode that the adapter
// detection prepared, loads the picture's colours and plots every pixel of the region.
#pragma once

#include <array>
#include <cstdint>

#include "picture/picture_records.h"
#include "picture/registry.h"
#include "picture/writer.h"
#include "platform/emulated_vga.h"
#include "screen/display_setup.h"

namespace murv {

enum class ResolutionChoice : uint8_t { Low, High };

// Low when the region fits the low mode, else high unless the picture has more colours
// than the high mode shows.
ResolutionChoice ChooseResolution(const DisplaySetup& setup, const OutputSettings& settings,
                                  const PictureInfo& picture);
// The SVGA mode (1 to 4) for the region, at most `largest`.
int ChooseSvgaMode(const OutputSettings& settings, int largest);

class ScreenWriter final : public Writer {
 public:
  void Open(Writing& context, const OutputSettings& settings, const PictureInfo& picture,
            const PaletteTable& palette) override;
  void Pixel(int column, int row, uint8_t colour) override;
  void Pixels(int column, int row, const uint8_t* colours, int count) override;
  void Finish(const PaletteTable& palette) override;

  ResolutionChoice Choice() const { return choice_; }
  const std::array<uint8_t, 256>& ColourMap() const { return colour_map_; }
  const std::array<std::array<uint8_t, 3>, 256>& DacTable() const { return dac_table_; }

 private:
  enum class PixelRoute : uint8_t { Linear, Planar, PutPixel };

  void StartRegistered(const Resolution& resolution, int mode);
  void StartDetected(const Resolution& resolution);
  void CheckStarted();
  void SetUpColours(const PictureInfo& picture, const PaletteTable& palette);
  void Plot(EmulatedVga& vga, int x, int y, uint8_t colour);

  Writing* context_ = nullptr;
  ResolutionChoice choice_ = ResolutionChoice::Low;
  int svga_mode_ = 1;
  PixelRoute route_ = PixelRoute::PutPixel;
  int clip_width_ = 0;
  int clip_height_ = 0;
  std::array<uint8_t, 256> colour_map_{};
  // Each colour's display colour as its plane bits: plane p's bit in bit 0 of byte p.
  std::array<uint32_t, 256> plane_spread_{};
  std::array<std::array<uint8_t, 3>, 256> dac_table_{};
};

// The screen, SCHERM: the mode follows the picture, so it has no frame of its own.
extern const DestinationChoice ScreenDestination;

}  // namespace murv
