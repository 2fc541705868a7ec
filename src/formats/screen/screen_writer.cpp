#include "formats/screen/screen_writer.h"

#include <algorithm>

#include "console/printable.h"
#include "formats/stage.h"
#include "platform/program_end.h"
#include "screen/graphics_mode.h"

namespace murv {

namespace {

bool HasDac(AdapterKind adapter) {
  return adapter == AdapterKind::Vga || adapter == AdapterKind::Svga;
}

// A colour component as the DAC's six bits: 255 gives 63, 254 gives 62, 128 gives 31.
uint8_t ToDac(uint8_t value) {
  return static_cast<uint8_t>(value * 63 / 255);
}

// Colours this bright or brighter are the foreground of a two-colour screen.
constexpr int ForegroundThreshold = 240;  // red + green + blue above this

}  // namespace

ResolutionChoice ChooseResolution(const DisplaySetup& setup, const OutputSettings& settings,
                                  const PictureInfo& picture) {
  const int column_span = settings.LastColumn - settings.FirstColumn;
  const int row_span = settings.LastRow - settings.FirstRow;
  if (row_span < setup.low.height && column_span < setup.low.width) return ResolutionChoice::Low;
  return picture.UsedColours <= setup.high.colours ? ResolutionChoice::High : ResolutionChoice::Low;
}

int ChooseSvgaMode(const OutputSettings& settings, int largest) {
  const int column_span = settings.LastColumn - settings.FirstColumn;
  const int row_span = settings.LastRow - settings.FirstRow;
  // The width tests are against 600, not 640: a region as wide as 640 x 400 gets 800 x 600.
  int mode = 4;
  if (row_span < 400 && column_span < 600) {
    mode = 1;
  } else if (row_span < 480 && column_span < 600) {
    mode = 2;
  } else if (row_span < 600 && column_span < 800) {
    mode = 3;
  }
  return std::min(mode, largest);
}

void ScreenWriter::Open(Writing& context, const OutputSettings& settings,
                        const PictureInfo& picture, const PaletteTable& palette) {
  context_ = &context;
  const DisplaySetup& setup = context.Screen().setup;
  choice_ = ChooseResolution(setup, settings, picture);
  const bool high = choice_ == ResolutionChoice::High;

  // The text screen stays as it is: the terminal keeps graphics on its alternate screen,
  // and text written while graphics mode is on (the bell) reaches the graphics screen.
  if (high && setup.AdapterKind == AdapterKind::Svga) {
    svga_mode_ = ChooseSvgaMode(settings, setup.SvgaMode);
    StartRegistered(setup.high, svga_mode_);
  } else if (high) {
    StartDetected(setup.high);
  } else if (HasDac(setup.AdapterKind)) {
    StartRegistered(setup.low, 0);
  } else {
    StartDetected(setup.low);
  }
  context.Screen().graphics_active = true;

  if (HasDac(setup.AdapterKind) && !high) {
    route_ = PixelRoute::Linear;
    clip_width_ = setup.low.width;
    clip_height_ = setup.low.height;
  } else if (setup.AdapterKind == AdapterKind::Vga) {
    route_ = PixelRoute::Planar;
    clip_width_ = setup.high.width;
    clip_height_ = setup.high.height;
  } else {
    route_ = PixelRoute::PutPixel;
  }
  SetUpColours(picture, palette);
  for (int colour = 0; colour < 256; ++colour) {
    const uint32_t display_colour = colour_map_[colour];
    plane_spread_[colour] = (display_colour & 1) | (display_colour >> 1 & 1) << 8 | (display_colour >> 2 & 1) << 16 |
                            (display_colour >> 3 & 1) << 24;
  }
}

void ScreenWriter::StartRegistered(const Resolution& resolution, int mode) {
  GraphicsLibrary& graphics = context_->Screen().graphics;
  // The detect routine: on VGA hardware (or MCGA) the mode of the choice, else an error.
  graphics.InstallUserDriver(resolution.found.name, [this, &graphics] {
    int driver = 0;
    int suggested = 0;
    graphics.DetectGraph(driver, suggested);
    if (driver != graph_driver::Vga && driver != graph_driver::Mcga) return graph_error::Error;
    return choice_ == ResolutionChoice::Low ? 0 : svga_mode_;
  });
  int driver = graph_driver::Detect;
  graphics.InitGraph(driver, mode, resolution.found.directory);
  CheckStarted();
}

void ScreenWriter::StartDetected(const Resolution& resolution) {
  GraphicsLibrary& graphics = context_->Screen().graphics;
  int driver = 0;
  int suggested = 0;
  graphics.DetectGraph(driver, suggested);
  int mode = resolution.mode;  // the prepared mode, not the one DetectGraph suggests
  graphics.InitGraph(driver, mode, resolution.found.directory);
  CheckStarted();
}

void ScreenWriter::CheckStarted() {
  GraphicsLibrary& graphics = context_->Screen().graphics;
  const int result = graphics.GraphResult();
  if (result == graph_error::Ok) return;
  graphics.CloseGraph();
  context_->CloseSource();
  context_->console.WriteError("Grafisch systeemfout: " + Printable(graphics.GraphErrorMsg(result)) + "\n");
  throw ProgramEnd{1};
}

void ScreenWriter::SetUpColours(const PictureInfo& picture, const PaletteTable& palette) {
  const DisplaySetup& setup = context_->Screen().setup;
  colour_map_ = {};
  dac_table_ = {};
  if (!HasDac(setup.AdapterKind)) {
    for (int colour = 0; colour < 256; ++colour) {
      const PaletteEntry& entry = palette[colour];
      colour_map_[colour] =
          entry.Used && entry.Red + entry.Green + entry.Blue > ForegroundThreshold ? 1 : 0;
    }
    return;
  }

  const int mode_colours =
      choice_ == ResolutionChoice::High ? setup.high.colours : setup.low.colours;
  // With a colour to spare, display colour 0 stays black for the screen around the picture.
  int next = picture.UsedColours < mode_colours ? 1 : 0;
  for (int colour = 0; colour < 256; ++colour) {
    const PaletteEntry& entry = palette[colour];
    if (!entry.Used || next > 255) continue;
    colour_map_[colour] = static_cast<uint8_t>(next);
    dac_table_[next] = {ToDac(entry.Red), ToDac(entry.Green), ToDac(entry.Blue)};
    ++next;
  }

  EmulatedVga& vga = context_->Screen().graphics.Vga();
  VideoRegisters dac_block;
  dac_block.ax = 0x1012;  // set a block of DAC registers
  dac_block.bx = 0;       // from register 0
  dac_block.cx = 256;     // all of them
  dac_block.es_dx = dac_table_[0].data();
  dac_block.es_dx_size = sizeof dac_table_;
  vga.VideoInterrupt(dac_block);

  // Palette register i selects DAC register i, so in the 16-colour mode display colour i
  // shows DAC register i; the border is 0.
  std::array<uint8_t, 17> palette_registers{};
  for (uint8_t index = 0; index < 16; ++index) palette_registers[index] = index;
  VideoRegisters all_palette;
  all_palette.ax = 0x1002;
  all_palette.es_dx = palette_registers.data();
  all_palette.es_dx_size = palette_registers.size();
  vga.VideoInterrupt(all_palette);
}

void ScreenWriter::Pixel(int column, int row, uint8_t colour) {
  Plot(context_->Screen().graphics.Vga(), column - 1, row - 1, colour);
}

void ScreenWriter::Pixels(int column, int row, const uint8_t* colours, int count) {
  EmulatedVga& vga = context_->Screen().graphics.Vga();
  const int y = row - 1;
  const int first_x = column - 1;
  if (route_ == PixelRoute::PutPixel || count <= 0 || first_x < 0) {
    for (int index = 0; index < count; ++index) Plot(vga, first_x + index, y, colours[index]);
    return;
  }
  if (y < 0 || y >= clip_height_ || first_x >= clip_width_) return;
  const int end_x = std::min(first_x + count, clip_width_);
  if (route_ == PixelRoute::Linear) {
    for (int x = first_x; x < end_x; ++x) {
      vga.WriteVideo(static_cast<size_t>(y) * 320 + static_cast<size_t>(x),
                     colour_map_[colours[x - first_x]]);
    }
    return;
  }
  // Planar: a byte of each plane holds eight pixels, so they are written a byte at a time.
  // Pixel by pixel, each pixel sets its bit in the planes of its colour (the map mask) and
  // leaves the other planes as they were; so does each plane's write here, with the bit
  // mask on the pixels that have the plane's bit. Video memory ends as it would pixel by
  // pixel, and so do the registers.
  constexpr int Chunk = 64;  // plane bytes gathered before they are written
  uint32_t plane_bits[Chunk];
  for (int x = first_x; x < end_x;) {
    const size_t first_offset = static_cast<size_t>(y) * 80 + static_cast<size_t>(x) / 8;
    int gathered = 0;
    for (; x < end_x && gathered < Chunk; ++gathered) {
      // The byte's pixels shifted to their bit, the leftmost in the top bit: each plane's
      // bits gather in the byte of that plane.
      const int byte_end = std::min((x / 8 + 1) * 8, end_x);
      const uint8_t* pixels = colours + (x - first_x);
      uint32_t bits = 0;
      if (x % 8 == 0 && byte_end == x + 8) {
        for (int pixel = 0; pixel < 8; ++pixel) bits |= plane_spread_[pixels[pixel]] << (7 - pixel);
      } else {
        for (int pixel = x; pixel < byte_end; ++pixel) bits |= plane_spread_[pixels[pixel - x]] << (7 - pixel % 8);
      }
      plane_bits[gathered] = bits;
      x = byte_end;
    }
    if (vga.WritePixelBytes(first_offset, plane_bits, static_cast<size_t>(gathered))) continue;
    for (int index = 0; index < gathered; ++index) {
      const size_t offset = first_offset + static_cast<size_t>(index);
      vga.ReadVideo(offset);  // loads the latches
      // A plane no pixel of the byte has is left as it is; a byte of colour 0 is still
      // written (to no plane), as pixel by pixel.
      bool written = false;
      for (uint8_t plane = 0; plane < 4; ++plane) {
        const uint8_t bits = static_cast<uint8_t>(plane_bits[index] >> (8 * plane));
        if (bits == 0 && (written || plane < 3)) continue;
        vga.OutPort(vga_port::GraphicsIndex, vga_register::BitMask);
        vga.OutPort(vga_port::GraphicsData, bits);
        vga.OutPort(vga_port::SequencerIndex, vga_register::MapMask);
        vga.OutPort(vga_port::SequencerData, static_cast<uint8_t>(1 << plane));
        vga.WriteVideo(offset, 0xFF);
        written = true;
      }
    }
  }
  // The registers as the last pixel left them.
  const int last_x = end_x - 1;
  vga.OutPort(vga_port::GraphicsIndex, vga_register::BitMask);
  vga.OutPort(vga_port::GraphicsData, static_cast<uint8_t>(0x80 >> (last_x % 8)));
  vga.OutPort(vga_port::SequencerIndex, vga_register::MapMask);
  vga.OutPort(vga_port::SequencerData, colour_map_[colours[last_x - first_x]]);
}

// One picture pixel is one screen pixel, the region's top left in the screen's top left.
inline void ScreenWriter::Plot(EmulatedVga& vga, int x, int y, uint8_t colour) {
  const uint8_t display_colour = colour_map_[colour];
  switch (route_) {
    case PixelRoute::Linear: {
      if (x < 0 || y < 0 || x >= clip_width_ || y >= clip_height_) return;
      vga.WriteVideo(static_cast<size_t>(y) * 320 + static_cast<size_t>(x), display_colour);
      return;
    }
    case PixelRoute::Planar: {
      if (x < 0 || y < 0 || x >= clip_width_ || y >= clip_height_) return;
      vga.OutPort(vga_port::GraphicsIndex, vga_register::BitMask);
      vga.OutPort(vga_port::GraphicsData, static_cast<uint8_t>(0x80 >> (x % 8)));
      const size_t offset = static_cast<size_t>(y) * 80 + static_cast<size_t>(x) / 8;
      vga.ReadVideo(offset);  // loads the latches
      vga.OutPort(vga_port::SequencerIndex, vga_register::MapMask);
      vga.OutPort(vga_port::SequencerData, display_colour);
      vga.WriteVideo(offset, 0xFF);
      return;
    }
    case PixelRoute::PutPixel:
      context_->Screen().graphics.PutPixel(x, y, display_colour);
      return;
  }
}

void ScreenWriter::Finish(const PaletteTable&) {
  if (context_ != nullptr) LeaveGraphicsMode(*context_);
}

constexpr DestinationChoice ScreenDestination{
    .answer = "SCHERM",
    .kind = DestinationKind::Screen,
    .colour_effort = ColourEffort::Shown,
    .make_writer = [] () -> std::unique_ptr<Writer> { return std::make_unique<ScreenWriter>(); },
    .help = "het scherm",
};

}  // namespace murv
