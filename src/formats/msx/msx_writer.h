// The MSX destination: a screen file in BSAVE form (screens 5, 6, 7, 8, 10, 11 and 12) or COPY
// form (screens 5 to 8 and STP stamps), with a palette file for screens 5 and 7 and an
// MSX-BASIC loader that shows the picture.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/colour/colour_reduction.h"
#include "formats/msx/msx_colour.h"
#include "formats/msx/msx_colour_map.h"
#include "formats/msx/msx_dither.h"
#include "picture/registry.h"
#include "picture/writer.h"

namespace murv {

class OutputStream;

// The name of the loader for the picture, and its lines (each ending in CR LF).
std::string MsxLoaderName(const OutputSettings& settings, const PictureInfo& picture);
std::string MsxLoaderText(const OutputSettings& settings, const MsxColourMap& map);
// Writes the loader beside the picture. The dialog leaves out a loader that cannot be
// written; a batch run fails the picture (the program ends with exit code 1).
void WriteLoader(Writing& context, const OutputSettings& settings, const PictureInfo& picture,
                 const MsxColourMap& map);

class MsxWriter final : public Writer {
 public:
  void Open(Writing& context, const OutputSettings& settings, const PictureInfo& picture,
            const PaletteTable& palette) override;
  void Pixel(int column, int row, uint8_t colour) override;
  // A source of more colours than a palette holds gives each pixel's own colour, which goes
  // through the dithering, and on screens 5, 6 and 7 through the palette chosen for it.
  bool TakesTrueColour() const override { return true; }
  bool TakesTrueColourFor(const OutputSettings& settings) const override {
    return settings.MsxMode == MsxMode::Screen8 || settings.MsxMode == MsxMode::Screen12;
  }
  void TrueColourPixels(int column, int row, const uint8_t* rgb, int count) override;
  void Finish(const PaletteTable& palette) override;

 private:
  static constexpr int ScreenLines = 212;

  // Writes the screen lines before the row's; false once the row is below the screen.
  bool ReachLine(int row);
  // A screen 12 pixel (five-bit components) into its group of four on the current line.
  void PutScreen12(int column, const Rgb5& colour);
  // A pixel value at its place in the file, in either form.
  void PutValue(int column, int row, uint8_t value);
  // Whether the best palette is chosen from the picture: screens 5 and 7 with more
  // colours than registers, and screen 6.
  static bool ChoosesPalette(MsxMode mode, int used_colours);
  void ChoosePaletteAndWrite();
  // Screens 10 and 11: the registers, then the picture's groups with them.
  void WriteYjkPalettePicture();
  // Screens 10 and 11: registers for the pixels the groups' own colours miss most.
  std::array<RegisterLevels, PaletteRegisters> YjkMissRegisters(int rows, int columns, ReductionResult& result);
  // The region's rows and columns the picture gave, the rows moved together.
  void CompactRegion(int& rows, int& columns);
  // The rows of a compacted region through the dithering into the file.
  void DeliverRegion(int rows, int columns);
  // `count` registers chosen for the compacted region's colours, with its locked ones.
  std::array<RegisterLevels, PaletteRegisters> ChosenRegisters(int rows, int columns, int count,
                                                               ReductionResult& result) const;
  // The palette file, the loader and the way to the screen's values, from the settings:
  // with `choose` the palette is chosen from the region's colours at the finish.
  void SetUp(bool choose);
  // The first pixels of a true-colour source: dithered with the screen's best method, on
  // screens 5, 6 and 7 to the palette chosen for the picture or to the palette file given.
  void BeginTrueColour();
  static DitherMethod BestDither(MsxMode mode);
  // Screens 2 and 4: the memory image of the whole picture, at the finish.
  void WriteTmsPicture();
  // The registers of the palette file the command line names for a true-colour source.
  std::optional<std::array<RegisterLevels, PaletteRegisters>> TargetPaletteFile() const;
  // The colours shown without a palette file, and how a colour is mapped to them.
  std::unique_ptr<ShownColours> DefaultShownColours(DitherMethod method) const;
  void StartRows(DitherMethod method);
  // Dithering works on whole rows: a row's colours are gathered until the next row starts.
  void Gather(int column, int row, const SignedRgb& colour);
  void EndGatheredRow();
  void DeliverRow(int row, const SignedRgb* colours, int count);

  // BSAVE form: one screen line at a time.
  void PlaceInLine(int column, uint8_t colour);
  void WriteLine();
  // COPY form: pixel values packed continuously across rows.
  void StreamValue(uint8_t value);
  void CompleteCopyRow();

  OutputStream* output_ = nullptr;
  PaletteTable palette_;
  MsxColourMap map_;
  MsxMode mode_ = MsxMode::Screen5;
  bool copy_form_ = false;
  int bits_per_pixel_ = 8;
  int width_ = 0;
  int height_ = 0;
  int current_row_ = 1;

  int line_length_ = 0;
  int lines_written_ = 0;
  std::array<uint8_t, 256> line_{};
  std::array<Rgb5, 4> group_{};

  int row_pixels_ = 0;
  int rows_completed_ = 0;
  // Rows of the region inside the picture, and the last row that gave a pixel: fewer
  // mean that a key stopped the conversion.
  int rows_inside_picture_ = 0;
  int rows_received_ = 0;
  uint8_t gathered_byte_ = 0;
  int gathered_bits_ = 0;

  Writing* context_ = nullptr;
  OutputSettings settings_;
  PictureInfo picture_;
  DitherMethod dither_ = DitherMethod::None;
  // Set when pixels go through the dithering a row at a time.
  bool by_rows_ = false;
  bool true_colour_ = false;
  // Screens 10 and 11.
  bool yjk_palette_ = false;
  std::optional<std::array<RegisterLevels, PaletteRegisters>> target_registers_;
  // Set while the region's colours are kept for choosing the palette: three bytes a
  // pixel, and how many pixels each row gave.
  bool choosing_palette_ = false;
  std::vector<uint8_t> region_;
  std::vector<int> region_counts_;
  std::unique_ptr<ShownColours> shown_;
  Ditherer ditherer_;
  YjkDitherer yjk_ditherer_;
  std::vector<SignedRgb> row_colours_;
  std::vector<uint8_t> row_values_;
  int gathered_row_ = 0;
  int gathered_count_ = 0;
};

// The stamp and the screens in BSAVE and COPY form, in the order the help lists them.
std::span<const DestinationChoice> MsxDestinations();

}  // namespace murv
