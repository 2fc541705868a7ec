#include "platform/emulated_vga.h"

#include <gtest/gtest.h>

namespace murv {
namespace {

DisplayMode Planar640x480() { return {2, 640, 480, 16, MemoryLayout::Planar, {}}; }

void Select(EmulatedVga& vga, uint16_t index_port, uint8_t index, uint8_t value) {
  vga.OutPort(index_port, index);
  vga.OutPort(static_cast<uint16_t>(index_port + 1), value);
}

TEST(EmulatedVga, PlanarWritesKeepTheLatchedBitsOutsideTheBitMask) {
  EmulatedVga vga;
  vga.SetMode(Planar640x480());
  // Planes 0 and 2 get 0xF0 everywhere in byte 5; plane 1 gets 0x0F.
  Select(vga, vga_port::SequencerIndex, vga_register::MapMask, 0b0101);
  vga.WriteVideo(5, 0xF0);
  Select(vga, vga_port::SequencerIndex, vga_register::MapMask, 0b0010);
  vga.WriteVideo(5, 0x0F);
  for (int x = 40; x < 44; ++x) EXPECT_EQ(vga.PixelValue(x, 0), 0b0101) << x;
  for (int x = 44; x < 48; ++x) EXPECT_EQ(vga.PixelValue(x, 0), 0b0010) << x;

  // Now one bit through the bit mask, with the latches loaded by a read: only that pixel
  // changes, in the planes of the map mask.
  Select(vga, vga_port::GraphicsIndex, vga_register::BitMask, 0x80);
  vga.ReadVideo(5);
  EXPECT_EQ(vga.Latch(0), 0xF0);
  EXPECT_EQ(vga.Latch(1), 0x0F);
  Select(vga, vga_port::SequencerIndex, vga_register::MapMask, 0b1000);
  vga.WriteVideo(5, 0xFF);
  EXPECT_EQ(vga.PixelValue(40, 0), 0b1101);
  for (int x = 41; x < 44; ++x) EXPECT_EQ(vga.PixelValue(x, 0), 0b0101) << x;
  for (int x = 44; x < 48; ++x) EXPECT_EQ(vga.PixelValue(x, 0), 0b0010) << x;

  // Without a read first, the stale latches of another byte are written into it.
  Select(vga, vga_port::GraphicsIndex, vga_register::BitMask, 0x01);
  Select(vga, vga_port::SequencerIndex, vga_register::MapMask, 0x0F);
  vga.WriteVideo(100, 0xFF);
  EXPECT_EQ(vga.PixelValue(167, 1), 0b1111);  // byte 100 is row 1, pixels 160 to 167
  EXPECT_EQ(vga.PixelValue(160, 1), 0b0101);         // latched bits of byte 5's first pixel
}

TEST(EmulatedVga, ReadMapSelectChoosesThePlaneARead) {
  EmulatedVga vga;
  vga.SetMode(Planar640x480());
  Select(vga, vga_port::SequencerIndex, vga_register::MapMask, 0b0100);
  vga.WriteVideo(0, 0xA5);
  Select(vga, vga_port::GraphicsIndex, vga_register::ReadMapSelect, 2);
  EXPECT_EQ(vga.ReadVideo(0), 0xA5);
  Select(vga, vga_port::GraphicsIndex, vga_register::ReadMapSelect, 1);
  EXPECT_EQ(vga.ReadVideo(0), 0x00);
}

TEST(EmulatedVga, BiosCallsSetTheDacAndThePaletteRegisters) {
  EmulatedVga vga;
  vga.SetMode(Planar640x480());
  // By default display colour 6 is brown and 9 light blue, as on the EGA.
  EXPECT_EQ(vga.DisplayedColour(6), (Rgb{170, 85, 0}));
  EXPECT_EQ(vga.DisplayedColour(9), (Rgb{85, 85, 255}));

  std::array<uint8_t, 6> dac = {63, 0, 31, 1, 2, 3};
  VideoRegisters block;
  block.ax = 0x1012;
  block.bx = 20;
  block.cx = 2;
  block.es_dx = dac.data();
  block.es_dx_size = dac.size();
  vga.VideoInterrupt(block);
  EXPECT_EQ(vga.Dac()[20], (std::array<uint8_t, 3>{63, 0, 31}));
  EXPECT_EQ(vga.Dac()[21], (std::array<uint8_t, 3>{1, 2, 3}));

  std::array<uint8_t, 17> palette{};
  palette[3] = 20;
  VideoRegisters all;
  all.ax = 0x1002;
  all.es_dx = palette.data();
  all.es_dx_size = palette.size();
  vga.VideoInterrupt(all);
  EXPECT_EQ(vga.DisplayedColour(3), (Rgb{255, 0, 125}));

  // A block running past the table or the buffer stops there.
  block.bx = 255;
  block.cx = 256;
  vga.VideoInterrupt(block);
  EXPECT_EQ(vga.Dac()[255], (std::array<uint8_t, 3>{63, 0, 31}));
}

TEST(EmulatedVga, LinearMemoryIsOneBytePerPixelThroughTheDac) {
  EmulatedVga vga;
  vga.SetMode({0, 320, 200, 256, MemoryLayout::Linear, {}});
  vga.WriteVideo(199 * 320 + 319, 7);
  vga.WriteVideo(EmulatedVga::SegmentSize, 7);  // outside the segment: nothing
  EXPECT_EQ(vga.PixelValue(319, 199), 7);
  EXPECT_EQ(vga.ReadVideo(199 * 320 + 319), 7);
  std::vector<Rgb> picture = vga.Compose();
  ASSERT_EQ(picture.size(), 320u * 200u);
  EXPECT_EQ(picture.back(), vga.DisplayedColour(7));
  EXPECT_EQ(picture.front(), (Rgb{0, 0, 0}));
}

TEST(EmulatedVga, RemembersWhichRowsChanged) {
  EmulatedVga vga;
  vga.SetMode({0, 320, 200, 256, MemoryLayout::Linear, {}});
  EXPECT_EQ(vga.FirstChangedRow(), 0);
  EXPECT_EQ(vga.LastChangedRow(), 199);
  vga.ClearChanges();
  EXPECT_GT(vga.FirstChangedRow(), vga.LastChangedRow());
  vga.WriteVideo(320 * 50 + 3, 1);
  vga.PlotPixel(10, 70, 1);
  vga.PlotPixel(10, 500, 1);  // outside: dropped
  EXPECT_EQ(vga.FirstChangedRow(), 50);
  EXPECT_EQ(vga.LastChangedRow(), 70);
}

TEST(EmulatedVga, DacComponentsShowAsEightBits) {
  EXPECT_EQ(DacToEightBits(0), 0);
  EXPECT_EQ(DacToEightBits(63), 255);
  EXPECT_EQ(DacToEightBits(31), 125);
  EXPECT_EQ(DacToEightBits(32), 130);
}

}  // namespace
}  // namespace murv
