#include "platform/emulated_vga.h"

#include <algorithm>
#include <cstring>

namespace murv {

namespace {

// The palette registers after a mode set: the EGA's sixteen colours as 6-bit rgbRGB values.
constexpr std::array<uint8_t, 16> DefaultPalette = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                                    0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// An EGA colour value rgbRGB (lower case the third-intensity bits) as DAC components.
std::array<uint8_t, 3> EgaColour(uint8_t value) {
  auto component = [value](int primary_bit, int secondary_bit) {
    return static_cast<uint8_t>(((value >> primary_bit) & 1) * 42 + ((value >> secondary_bit) & 1) * 21);
  };
  return {component(2, 5), component(1, 4), component(0, 3)};
}

}  // namespace

void EmulatedVga::SetMode(const DisplayMode& mode) {
  mode_ = mode;
  for (std::vector<uint8_t>& plane : planes_) plane.assign(mode.layout == MemoryLayout::Planar ? SegmentSize : 0, 0);
  size_t pixels = static_cast<size_t>(std::max(mode.width, 0)) * static_cast<size_t>(std::max(mode.height, 0));
  linear_.assign(mode.layout == MemoryLayout::Planar ? 0 : std::max(pixels, SegmentSize), 0);
  latches_ = {};
  sequencer_ = {};
  sequencer_[vga_register::MapMask] = 0x0F;
  graphics_ = {};
  graphics_[vga_register::BitMask] = 0xFF;
  sequencer_index_ = 0;
  graphics_index_ = 0;
  // The BIOS loads the DAC with the 64 EGA colours for the 16-colour modes, and with the
  // sixteen colours and a grey ramp for the 256-colour modes.
  dac_ = {};
  if (mode.layout == MemoryLayout::Planar) {
    for (int index = 0; index < 64; ++index) dac_[index] = EgaColour(static_cast<uint8_t>(index));
  } else {
    for (int index = 0; index < 16; ++index) dac_[index] = EgaColour(DefaultPalette[index]);
    for (int index = 0; index < 16; ++index) {
      uint8_t level = static_cast<uint8_t>(index * 63 / 15);
      dac_[16 + index] = {level, level, level};
    }
  }
  std::copy(DefaultPalette.begin(), DefaultPalette.end(), palette_.begin());
  palette_[16] = 0;
  MarkAllChanged();
}

uint8_t EmulatedVga::InPort(uint16_t port) const {
  switch (port) {
    case vga_port::SequencerIndex: return sequencer_index_;
    case vga_port::SequencerData:
      return sequencer_index_ < sequencer_.size() ? sequencer_[sequencer_index_] : 0xFF;
    case vga_port::GraphicsIndex: return graphics_index_;
    case vga_port::GraphicsData:
      return graphics_index_ < graphics_.size() ? graphics_[graphics_index_] : 0xFF;
    default: return 0xFF;
  }
}

size_t EmulatedVga::BytesPerLine() const {
  if (mode_.layout == MemoryLayout::Planar) return static_cast<size_t>(mode_.width) / 8;
  return static_cast<size_t>(mode_.width);
}

void EmulatedVga::MarkRow(int row) {
  const size_t bytes_per_line = BytesPerLine();
  first_changed_offset_ = std::min(first_changed_offset_, static_cast<size_t>(row) * bytes_per_line);
  last_changed_offset_ = std::max(last_changed_offset_, (static_cast<size_t>(row) + 1) * bytes_per_line - 1);
}

void EmulatedVga::ClearChanges() {
  first_changed_offset_ = SIZE_MAX;
  last_changed_offset_ = 0;
}

void EmulatedVga::MarkAllChanged() {
  first_changed_offset_ = 0;
  last_changed_offset_ = static_cast<size_t>(std::max(mode_.height, 1)) * BytesPerLine() - 1;
}

int EmulatedVga::FirstChangedRow() const {
  const size_t bytes_per_line = std::max<size_t>(BytesPerLine(), 1);
  if (first_changed_offset_ > last_changed_offset_) return mode_.height;
  return static_cast<int>(std::min(first_changed_offset_ / bytes_per_line, static_cast<size_t>(mode_.height)));
}

int EmulatedVga::LastChangedRow() const {
  const size_t bytes_per_line = std::max<size_t>(BytesPerLine(), 1);
  if (first_changed_offset_ > last_changed_offset_) return -1;
  return static_cast<int>(std::min(last_changed_offset_ / bytes_per_line, static_cast<size_t>(mode_.height) - 1));
}

void EmulatedVga::WritePlanes(size_t offset, uint8_t value) {
  // Write mode 0: per plane the data byte (or the set/reset bit spread over the byte), combined
  // with the latch by the logical function; the bit mask keeps the latch's bits where it is 0.
  // (WriteVideo does the usual case itself: no function, no set/reset.)
  const uint8_t map_mask = sequencer_[vga_register::MapMask];
  const uint8_t bit_mask = graphics_[vga_register::BitMask];
  const uint8_t function = (graphics_[vga_register::DataRotate] >> 3) & 3;
  for (int plane = 0; plane < 4; ++plane) {
    if ((map_mask & (1 << plane)) == 0) continue;
    uint8_t data = value;
    if (graphics_[vga_register::EnableSetReset] & (1 << plane)) {
      data = (graphics_[vga_register::SetReset] & (1 << plane)) ? 0xFF : 0x00;
    }
    const uint8_t latch = latches_[plane];
    switch (function) {
      case 1: data &= latch; break;
      case 2: data |= latch; break;
      case 3: data ^= latch; break;
      default: break;
    }
    planes_[plane][offset] = static_cast<uint8_t>((data & bit_mask) | (latch & ~bit_mask));
  }
}

void EmulatedVga::VideoInterrupt(const VideoRegisters& registers) {
  if (registers.es_dx == nullptr) return;
  if (registers.ax == 0x1012) {
    size_t first = registers.bx;
    for (size_t index = 0; index < registers.cx && first + index < dac_.size(); ++index) {
      if (index * 3 + 2 >= registers.es_dx_size) break;
      for (size_t component = 0; component < 3; ++component) {
        dac_[first + index][component] = registers.es_dx[index * 3 + component] & 0x3F;
      }
    }
    MarkAllChanged();
  } else if (registers.ax == 0x1002) {
    for (size_t index = 0; index < palette_.size() && index < registers.es_dx_size; ++index) {
      palette_[index] = registers.es_dx[index] & 0x3F;
    }
    MarkAllChanged();
  }
}

void EmulatedVga::PlotPixel(int x, int y, uint8_t colour) {
  if (x < 0 || y < 0 || x >= mode_.width || y >= mode_.height) return;
  MarkRow(y);
  if (mode_.layout == MemoryLayout::Planar) {
    size_t offset = static_cast<size_t>(y) * BytesPerLine() + static_cast<size_t>(x) / 8;
    if (offset >= SegmentSize) return;
    uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
    for (int plane = 0; plane < 4; ++plane) {
      if (colour & (1 << plane)) {
        planes_[plane][offset] |= bit;
      } else {
        planes_[plane][offset] &= static_cast<uint8_t>(~bit);
      }
    }
    return;
  }
  uint8_t value = colour;
  if (mode_.layout == MemoryLayout::Packed && mode_.colours > 0) {
    value = static_cast<uint8_t>(colour % mode_.colours);
  }
  linear_[static_cast<size_t>(y) * static_cast<size_t>(mode_.width) + static_cast<size_t>(x)] = value;
}

uint8_t EmulatedVga::PixelValue(int x, int y) const {
  if (x < 0 || y < 0 || x >= mode_.width || y >= mode_.height) return 0;
  if (mode_.layout == MemoryLayout::Planar) {
    size_t offset = static_cast<size_t>(y) * BytesPerLine() + static_cast<size_t>(x) / 8;
    if (offset >= SegmentSize) return 0;
    uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
    uint8_t value = 0;
    for (int plane = 0; plane < 4; ++plane) {
      if (planes_[plane][offset] & bit) value |= static_cast<uint8_t>(1 << plane);
    }
    return value;
  }
  return linear_[static_cast<size_t>(y) * static_cast<size_t>(mode_.width) + static_cast<size_t>(x)];
}

Rgb EmulatedVga::DisplayedColour(uint8_t pixel_value) const {
  std::array<uint8_t, 3> dac{};
  switch (mode_.layout) {
    case MemoryLayout::Planar: dac = dac_[palette_[pixel_value & 0x0F]]; break;
    case MemoryLayout::Linear: dac = dac_[pixel_value]; break;
    case MemoryLayout::Packed:
      if (pixel_value < mode_.fixed_colours.size()) return mode_.fixed_colours[pixel_value];
      return {};
  }
  return {DacToEightBits(dac[0]), DacToEightBits(dac[1]), DacToEightBits(dac[2])};
}

std::vector<uint8_t> EmulatedVga::PixelValues() const {
  const size_t width = static_cast<size_t>(std::max(mode_.width, 0));
  const size_t height = static_cast<size_t>(std::max(mode_.height, 0));
  if (mode_.layout != MemoryLayout::Planar) {
    return std::vector<uint8_t>(linear_.begin(), linear_.begin() + static_cast<std::ptrdiff_t>(width * height));
  }
  // Each plane byte spread to eight pixel bytes of 0 or 1, leftmost pixel first.
  static const std::array<uint64_t, 256> spread = [] {
    std::array<uint64_t, 256> table{};
    for (int bits = 0; bits < 256; ++bits) {
      uint8_t pixels[8];
      for (int bit = 0; bit < 8; ++bit) pixels[bit] = (bits & (0x80 >> bit)) ? 1 : 0;
      std::memcpy(&table[bits], pixels, 8);
    }
    return table;
  }();
  std::vector<uint8_t> values(width * height, 0);
  const size_t bytes_per_line = BytesPerLine();
  for (size_t y = 0; y < height; ++y) {
    for (size_t byte = 0; byte < bytes_per_line; ++byte) {
      const size_t offset = y * bytes_per_line + byte;
      const uint64_t eight = spread[planes_[0][offset]] | spread[planes_[1][offset]] << 1 |
                             spread[planes_[2][offset]] << 2 | spread[planes_[3][offset]] << 3;
      std::memcpy(values.data() + y * width + byte * 8, &eight, 8);
    }
  }
  return values;
}

std::vector<Rgb> EmulatedVga::Compose() const {
  std::array<Rgb, 256> colours;
  for (int value = 0; value < 256; ++value) colours[value] = DisplayedColour(static_cast<uint8_t>(value));
  std::vector<uint8_t> values = PixelValues();
  std::vector<Rgb> picture(values.size());
  for (size_t index = 0; index < values.size(); ++index) picture[index] = colours[values[index]];
  return picture;
}

}  // namespace murv
