// An emulated VGA: the video memory at segment A000h in its linear (one byte per pixel)
// and planar (four bit planes with latches) forms, the sequencer and graphics controller
// registers that steer planar writes, the 256-entry DAC with 6-bit components and the 16
// palette registers, set through the video BIOS. The driver-level modes of older adapters
// (CGA, Hercules) keep one byte per pixel and the fixed colours of the mode.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace murv {

struct Rgb {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  bool operator==(const Rgb&) const = default;
};

enum class MemoryLayout : uint8_t {
  Linear,  // one byte per pixel, colour through the DAC (320 x 200 and the SVGA modes)
  Planar,  // four planes, colour through the palette registers and the DAC (EGA, VGA)
  Packed,  // one byte per pixel, the mode's fixed colours (CGA, Hercules)
};

struct DisplayMode {
  int number = 0;
  int width = 0;
  int height = 0;
  int colours = 0;
  MemoryLayout layout = MemoryLayout::Linear;
  std::vector<Rgb> fixed_colours;  // Packed only: the colour of each pixel value
  bool operator==(const DisplayMode&) const = default;
};

// Registers of a video BIOS call (interrupt 10h). ES:DX is a pointer with its size.
struct VideoRegisters {
  uint16_t ax = 0;
  uint16_t bx = 0;
  uint16_t cx = 0;
  uint16_t dx = 0;
  const uint8_t* es_dx = nullptr;
  size_t es_dx_size = 0;
};

namespace vga_port {
constexpr uint16_t SequencerIndex = 0x3C4;
constexpr uint16_t SequencerData = 0x3C5;
constexpr uint16_t GraphicsIndex = 0x3CE;
constexpr uint16_t GraphicsData = 0x3CF;
}  // namespace vga_port

namespace vga_register {
constexpr uint8_t MapMask = 2;          // sequencer: the planes a write reaches
constexpr uint8_t SetReset = 0;         // graphics controller
constexpr uint8_t EnableSetReset = 1;   // graphics controller
constexpr uint8_t DataRotate = 3;       // graphics controller: bits 3-4 the logical function
constexpr uint8_t ReadMapSelect = 4;    // graphics controller
constexpr uint8_t BitMask = 8;          // graphics controller: the bits a write changes
}  // namespace vga_register

class EmulatedVga {
 public:
  static constexpr size_t SegmentSize = 65536;

  // Starts a mode: memory cleared, registers and colours as the BIOS leaves them.
  void SetMode(const DisplayMode& mode);
  const DisplayMode& Mode() const { return mode_; }

  // The port and memory accesses are inline: the screen writer makes some for every pixel.
  void OutPort(uint16_t port, uint8_t value) {
    switch (port) {
      case vga_port::SequencerIndex: sequencer_index_ = value; break;
      case vga_port::SequencerData:
        if (sequencer_index_ < sequencer_.size()) sequencer_[sequencer_index_] = value;
        break;
      case vga_port::GraphicsIndex: graphics_index_ = value; break;
      case vga_port::GraphicsData:
        if (graphics_index_ < graphics_.size()) graphics_[graphics_index_] = value;
        break;
      default: break;
    }
  }
  uint8_t InPort(uint16_t port) const;
  // A byte of segment A000h. In the planar form a read loads the four latches.
  uint8_t ReadVideo(size_t offset) {
    if (offset >= SegmentSize) return 0xFF;
    if (mode_.layout != MemoryLayout::Planar) return offset < linear_.size() ? linear_[offset] : 0xFF;
    for (int plane = 0; plane < 4; ++plane) latches_[plane] = planes_[plane][offset];
    return latches_[graphics_[vga_register::ReadMapSelect] & 3];
  }
  void WriteVideo(size_t offset, uint8_t value) {
    if (offset >= SegmentSize) return;
    first_changed_offset_ = std::min(first_changed_offset_, offset);
    last_changed_offset_ = std::max(last_changed_offset_, offset);
    if (mode_.layout != MemoryLayout::Planar) {
      if (offset < linear_.size()) linear_[offset] = value;
      return;
    }
    if ((graphics_[vga_register::DataRotate] & 0x18) == 0 && graphics_[vga_register::EnableSetReset] == 0) {
      // Write mode 0 as the screen writer uses it: the data byte where the bit mask lets
      // it, in the planes of the map mask.
      const uint8_t map_mask = sequencer_[vga_register::MapMask];
      const uint8_t bit_mask = graphics_[vga_register::BitMask];
      for (int plane = 0; plane < 4; ++plane) {
        if (map_mask & (1 << plane)) {
          planes_[plane][offset] = static_cast<uint8_t>((value & bit_mask) | (latches_[plane] & ~bit_mask));
        }
      }
      return;
    }
    WritePlanes(offset, value);
  }
  // Bytes of eight pixels in planar memory from `offset` on, as a writer sends each of them:
  // a read that loads the latches, then for each plane p whose bits (byte p of the word) are
  // not 0, and for plane 3 when none are, the bit mask set to those bits, the map mask to
  // plane p and 0xFF written. In write mode 0 without set/reset every plane byte then gains
  // its bits; the memory, the latches and the changed bytes end as those accesses leave them
  // (the registers are the writer's to set). Returns false, changing nothing, in any other
  // mode or state: the writer then makes the accesses itself.
  bool WritePixelBytes(size_t offset, const uint32_t* plane_bits, size_t count) {
    if (mode_.layout != MemoryLayout::Planar || (graphics_[vga_register::DataRotate] & 0x18) != 0 ||
        graphics_[vga_register::EnableSetReset] != 0 || count == 0 || offset >= SegmentSize) {
      return false;
    }
    count = std::min(count, SegmentSize - offset);
    for (int plane = 0; plane < 4; ++plane) {
      uint8_t* bytes = planes_[plane].data() + offset;
      latches_[plane] = bytes[count - 1];
      const int shift = 8 * plane;
      for (size_t index = 0; index < count; ++index) bytes[index] |= static_cast<uint8_t>(plane_bits[index] >> shift);
    }
    first_changed_offset_ = std::min(first_changed_offset_, offset);
    last_changed_offset_ = std::max(last_changed_offset_, offset + count - 1);
    return true;
  }
  // AX = 1012h: a block of DAC registers (BX first, CX count, ES:DX three bytes each).
  // AX = 1002h: the 16 palette registers and the border (ES:DX 17 bytes).
  void VideoInterrupt(const VideoRegisters& registers);

  // What a graphics driver does for one pixel of its mode; outside the mode it is dropped.
  void PlotPixel(int x, int y, uint8_t colour);
  // The pixel value stored at (x, y), 0 outside the mode.
  uint8_t PixelValue(int x, int y) const;

  // The picture the monitor shows, row by row, at the mode's size.
  std::vector<Rgb> Compose() const;
  // The pixel values of the whole mode, row by row; DisplayedColour gives their colours.
  std::vector<uint8_t> PixelValues() const;
  Rgb DisplayedColour(uint8_t pixel_value) const;
  // The video memory itself: a plane of the planar form (SegmentSize bytes, a row
  // width / 8 of them), or the linear and packed forms (at least width x height bytes).
  const uint8_t* PlaneMemory(int plane) const { return planes_[plane].data(); }
  const uint8_t* LinearMemory() const { return linear_.data(); }

  // Rows written since the last call of ClearChanges; first > last when none.
  int FirstChangedRow() const;
  int LastChangedRow() const;
  void ClearChanges();
  void MarkAllChanged();

  const std::array<std::array<uint8_t, 3>, 256>& Dac() const { return dac_; }
  const std::array<uint8_t, 17>& PaletteRegisters() const { return palette_; }
  uint8_t Latch(int plane) const { return latches_[plane]; }

 private:
  void MarkRow(int row);
  size_t BytesPerLine() const;
  void WritePlanes(size_t offset, uint8_t value);

  DisplayMode mode_;
  std::array<std::vector<uint8_t>, 4> planes_;  // planar form
  std::vector<uint8_t> linear_;                 // linear and packed forms
  std::array<uint8_t, 4> latches_{};
  std::array<uint8_t, 8> sequencer_{};
  std::array<uint8_t, 9> graphics_{};
  uint8_t sequencer_index_ = 0;
  uint8_t graphics_index_ = 0;
  std::array<std::array<uint8_t, 3>, 256> dac_{};
  std::array<uint8_t, 17> palette_{};
  // Changes as byte offsets of the mode's memory (one byte a pixel, or one a plane byte).
  size_t first_changed_offset_ = 1;
  size_t last_changed_offset_ = 0;
};

// A 6-bit DAC component as the monitor shows it in 8 bits (63 is full brightness).
constexpr uint8_t DacToEightBits(uint8_t value) {
  value &= 0x3F;
  return static_cast<uint8_t>((value << 2) | (value >> 4));
}

}  // namespace murv
