#include "formats/screen/screen_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "driver/context.h"
#include "platform/program_end.h"
#include "screen/adapter_detection.h"
#include "test_support.h"

namespace murv {
namespace {

OutputSettings Region(int first_column, int last_column, int first_row, int last_row) {
  OutputSettings settings;
  settings.FirstColumn = static_cast<int16_t>(first_column);
  settings.LastColumn = static_cast<int16_t>(last_column);
  settings.FirstRow = static_cast<int16_t>(first_row);
  settings.LastRow = static_cast<int16_t>(last_row);
  settings.DestinationKind = DestinationKind::Screen;
  return settings;
}

PictureInfo UsingColours(int used) {
  PictureInfo picture;
  picture.UsedColours = static_cast<int16_t>(used);
  return picture;
}

// Colours 0 to used - 1 in use, colour c = (c, 255 - c, 2c).
PaletteTable Palette(int used) {
  PaletteTable palette;
  for (int colour = 0; colour < used; ++colour) {
    palette[colour] = {static_cast<uint8_t>(colour), static_cast<uint8_t>(255 - colour),
                       static_cast<uint8_t>(colour * 2), true, true};
  }
  return palette;
}

// A machine after the detection at start, with the screen writer at hand.
struct Screen {
  MemoryFileSystem files;
  ScriptedConsole console;
  Context context{console, files};
  ScreenWriter writer;

  explicit Screen(const char* adapter, const char* svga = nullptr) {
    testing::PutDriverFiles(files);
    context.environment.Set("MURV_ADAPTER", adapter);
    if (svga != nullptr) context.environment.Set("SVGA", svga);
    DetectAdapter(context.console, context.screen);
    console.ClearTranscript();
  }
  void Open(const OutputSettings& settings, const PictureInfo& picture, const PaletteTable& palette) {
    context.sink.Attach(settings, &writer);
    writer.Open(context, settings, picture, palette);
  }
  GraphicsLibrary& Graphics() { return context.screen.graphics; }
  const DisplayMode& Mode() { return Graphics().Vga().Mode(); }
};

TEST(ScreenWriter, ChoosesTheResolutionByRegionAndColours) {
  struct Case {
    const char* adapter;
    int columns, rows, used;
    ResolutionChoice choice;
    int width, height, colours;  // the mode opened
  };
  const Case cases[] = {
      {"VGA", 320, 200, 256, ResolutionChoice::Low, 320, 200, 256},
      {"VGA", 321, 200, 16, ResolutionChoice::High, 640, 480, 16},
      {"VGA", 320, 201, 2, ResolutionChoice::High, 640, 480, 16},
      {"VGA", 321, 200, 17, ResolutionChoice::Low, 320, 200, 256},
      {"CGA", 320, 200, 2, ResolutionChoice::Low, 320, 200, 4},
      {"CGA", 640, 200, 256, ResolutionChoice::High, 640, 200, 2},
      {"EGA", 100, 100, 2, ResolutionChoice::Low, 640, 200, 16},
      {"EGA", 640, 350, 2, ResolutionChoice::High, 640, 350, 16},
      {"HERC", 720, 348, 2, ResolutionChoice::Low, 720, 348, 2},
      {"HERC", 721, 348, 2, ResolutionChoice::High, 720, 348, 2},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.adapter) + " " + std::to_string(test.columns) + "x" + std::to_string(test.rows) +
                 " using " + std::to_string(test.used));
    Screen screen(test.adapter);
    screen.Open(Region(1, test.columns, 1, test.rows), UsingColours(test.used), Palette(test.used));
    EXPECT_EQ(screen.writer.Choice(), test.choice);
    EXPECT_EQ(screen.Mode().width, test.width);
    EXPECT_EQ(screen.Mode().height, test.height);
    EXPECT_EQ(screen.Mode().colours, test.colours);
    EXPECT_EQ(screen.console.Transcript(), "");
  }
}

TEST(ScreenWriter, ChoosesTheSvgaModeBySpansUpToTheSetting) {
  struct Case {
    const char* svga;
    int columns, rows;
    int width, height;
  };
  const Case cases[] = {
      {"4", 600, 300, 640, 400},  {"4", 601, 300, 800, 600},   {"4", 600, 401, 640, 480},
      {"4", 640, 400, 800, 600},  {"4", 800, 600, 800, 600},   {"4", 801, 600, 1024, 768},
      {"4", 800, 601, 1024, 768}, {"2", 1024, 768, 640, 480},  {"1", 1024, 768, 640, 400},
      {"3", 321, 200, 640, 400},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string("SVGA=") + test.svga + " " + std::to_string(test.columns) + "x" +
                 std::to_string(test.rows));
    Screen screen("VGA", test.svga);
    screen.Open(Region(1, test.columns, 1, test.rows), UsingColours(256), Palette(256));
    EXPECT_EQ(screen.writer.Choice(), ResolutionChoice::High);
    EXPECT_EQ(screen.Mode().width, test.width);
    EXPECT_EQ(screen.Mode().height, test.height);
    EXPECT_EQ(screen.Mode().colours, 256);
  }
}

TEST(ScreenWriter, ReservesBlackOnlyWhenAColourIsToSpare) {
  {
    SCOPED_TRACE("255 colours");
    Screen screen("VGA");
    screen.Open(Region(1, 10, 1, 10), UsingColours(255), Palette(255));
    for (int colour = 0; colour < 255; ++colour) EXPECT_EQ(screen.writer.ColourMap()[colour], colour + 1);
    EXPECT_EQ(screen.writer.ColourMap()[255], 0);
    EXPECT_EQ(screen.Graphics().Vga().Dac()[0], (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(screen.Graphics().Vga().Dac()[1], (std::array<uint8_t, 3>{0, 63, 0}));
  }
  {
    SCOPED_TRACE("256 colours");
    Screen screen("VGA");
    screen.Open(Region(1, 10, 1, 10), UsingColours(256), Palette(256));
    for (int colour = 0; colour < 256; ++colour) EXPECT_EQ(screen.writer.ColourMap()[colour], colour);
    EXPECT_EQ(screen.Graphics().Vga().Dac()[0], (std::array<uint8_t, 3>{0, 63, 0}));
  }
}

TEST(ScreenWriter, ScalesColoursToTheDacAndSkipsUnusedNumbers) {
  Screen screen("VGA");
  PaletteTable palette;
  palette[3] = {255, 254, 128, true, true};
  palette[7] = {4, 5, 252, true, true};
  palette[9] = {200, 200, 200, true, false};  // defined, not used
  screen.Open(Region(1, 400, 1, 300), UsingColours(2), palette);
  ASSERT_EQ(screen.writer.Choice(), ResolutionChoice::High);
  EXPECT_EQ(screen.writer.ColourMap()[3], 1);
  EXPECT_EQ(screen.writer.ColourMap()[7], 2);
  EXPECT_EQ(screen.writer.ColourMap()[9], 0);
  const EmulatedVga& vga = screen.Graphics().Vga();
  EXPECT_EQ(vga.Dac()[1], (std::array<uint8_t, 3>{63, 62, 31}));
  EXPECT_EQ(vga.Dac()[2], (std::array<uint8_t, 3>{0, 1, 62}));
  // Palette register i selects DAC register i in the 16-colour mode.
  for (uint8_t index = 0; index < 16; ++index) EXPECT_EQ(vga.PaletteRegisters()[index], index);
  EXPECT_EQ(vga.PaletteRegisters()[16], 0);
  EXPECT_EQ(vga.DisplayedColour(1), (Rgb{255, 251, 125}));
}

TEST(ScreenWriter, TwoColoursByBrightnessWithoutDac) {
  for (const char* adapter : {"EGA", "CGA", "HERC"}) {
    SCOPED_TRACE(adapter);
    Screen screen(adapter);
    PaletteTable palette;
    palette[0] = {80, 80, 80, true, true};    // sum 240: background
    palette[1] = {81, 80, 80, true, true};    // sum 241: foreground
    palette[2] = {255, 255, 255, true, false};  // bright but not used
    palette[3] = {0, 0, 255, true, true};
    screen.Open(Region(1, 10, 1, 10), UsingColours(3), palette);
    EXPECT_EQ(screen.writer.ColourMap()[0], 0);
    EXPECT_EQ(screen.writer.ColourMap()[1], 1);
    EXPECT_EQ(screen.writer.ColourMap()[2], 0);
    EXPECT_EQ(screen.writer.ColourMap()[3], 1);
    screen.writer.Pixel(1, 1, 0);
    screen.writer.Pixel(2, 1, 1);
    EXPECT_EQ(screen.Graphics().Vga().PixelValue(0, 0), 0);
    EXPECT_EQ(screen.Graphics().Vga().PixelValue(1, 0), 1);
  }
}

TEST(ScreenWriter, PlanarPixelsSetTheirBitInTheSelectedPlanesOnly) {
  Screen screen("VGA");
  screen.Open(Region(1, 640, 1, 480), UsingColours(16), Palette(16));
  ASSERT_EQ(screen.Mode().layout, MemoryLayout::Planar);
  // Eight neighbours in one byte, each a different colour, and the byte's latches in use.
  for (int column = 1; column <= 8; ++column) screen.writer.Pixel(column, 3, static_cast<uint8_t>(column + 6));
  EmulatedVga& vga = screen.Graphics().Vga();
  for (int x = 0; x < 8; ++x) EXPECT_EQ(vga.PixelValue(x, 2), screen.writer.ColourMap()[x + 7]) << x;
  EXPECT_EQ(vga.PixelValue(8, 2), 0);
  EXPECT_EQ(vga.PixelValue(0, 1), 0);
  // The last pixel left the bit mask at its bit and the map mask at its colour.
  vga.OutPort(vga_port::GraphicsIndex, vga_register::BitMask);
  EXPECT_EQ(vga.InPort(vga_port::GraphicsData), 0x01);
  vga.OutPort(vga_port::SequencerIndex, vga_register::MapMask);
  EXPECT_EQ(vga.InPort(vga_port::SequencerData), screen.writer.ColourMap()[14]);
  // The corners of the mode are reached; one pixel beyond is dropped.
  screen.writer.Pixel(640, 480, 5);
  screen.writer.Pixel(641, 1, 5);
  screen.writer.Pixel(1, 481, 5);
  EXPECT_EQ(vga.PixelValue(639, 479), screen.writer.ColourMap()[5]);
  EXPECT_EQ(vga.PixelValue(0, 0), 0);
}

// A row written at once leaves the emulated VGA as the same pixels written one by one: the
// planes, registers and changed rows (the latches hold what a byte's read loaded). Rows start and end inside a byte and run off
// the mode; the second state is one in which the writer cannot take its short way (the
// logical function OR set by someone else), so it makes every access itself.
TEST(ScreenWriter, APlanarRowEndsAsItsPixelsOneByOne) {
  struct Case {
    int column, row, count;
    uint8_t data_rotate;
  };
  for (const Case& run : {Case{1, 1, 640, 0}, Case{4, 7, 29, 0}, Case{3, 480, 5, 0}, Case{600, 2, 100, 0},
                          Case{9, 3, 8, 0}, Case{4, 7, 29, 0x10}, Case{1, 5, 640, 0x10}}) {
    Screen by_row("VGA");
    Screen by_pixel("VGA");
    for (Screen* screen : {&by_row, &by_pixel}) {
      screen->Open(Region(1, 640, 1, 480), UsingColours(16), Palette(16));
      EmulatedVga& vga = screen->Graphics().Vga();
      vga.ClearChanges();
      // Something under the row already, so that writes are seen to keep other bits.
      for (int column = 1; column <= 640; column += 3) screen->writer.Pixel(column, run.row, 5);
      vga.OutPort(vga_port::GraphicsIndex, vga_register::DataRotate);
      vga.OutPort(vga_port::GraphicsData, run.data_rotate);
    }
    std::vector<uint8_t> colours(static_cast<size_t>(run.count));
    for (size_t index = 0; index < colours.size(); ++index) colours[index] = static_cast<uint8_t>(index * 7 % 16);
    by_row.writer.Pixels(run.column, run.row, colours.data(), run.count);
    for (int index = 0; index < run.count; ++index) by_pixel.writer.Pixel(run.column + index, run.row, colours[index]);

    const std::string where = "column " + std::to_string(run.column) + " row " + std::to_string(run.row);
    EmulatedVga& row_vga = by_row.Graphics().Vga();
    EmulatedVga& pixel_vga = by_pixel.Graphics().Vga();
    for (int plane = 0; plane < 4; ++plane) {
      EXPECT_EQ(0, std::memcmp(row_vga.PlaneMemory(plane), pixel_vga.PlaneMemory(plane), EmulatedVga::SegmentSize))
          << where << " plane " << plane;
    }
    EXPECT_EQ(row_vga.FirstChangedRow(), pixel_vga.FirstChangedRow()) << where;
    EXPECT_EQ(row_vga.LastChangedRow(), pixel_vga.LastChangedRow()) << where;
    for (const auto& [index_port, data_port, count] :
         {std::tuple{vga_port::GraphicsIndex, vga_port::GraphicsData, 9}, std::tuple{vga_port::SequencerIndex, vga_port::SequencerData, 8}}) {
      for (int index = 0; index < count; ++index) {
        row_vga.OutPort(index_port, static_cast<uint8_t>(index));
        pixel_vga.OutPort(index_port, static_cast<uint8_t>(index));
        EXPECT_EQ(row_vga.InPort(data_port), pixel_vga.InPort(data_port)) << where << " register " << index;
      }
    }
  }
}

TEST(ScreenWriter, LinearPixelsAreCutAtTheLowModesEdges) {
  Screen screen("VGA");
  // 400 x 300 with 17 colours: too many for the high mode, so the low one shows a part.
  screen.Open(Region(1, 400, 1, 300), UsingColours(17), Palette(17));
  ASSERT_EQ(screen.writer.Choice(), ResolutionChoice::Low);
  screen.writer.Pixel(320, 200, 16);
  screen.writer.Pixel(321, 1, 16);  // would wrap to the next row if not cut
  screen.writer.Pixel(1, 201, 16);
  EmulatedVga& vga = screen.Graphics().Vga();
  EXPECT_EQ(vga.PixelValue(319, 199), 17);
  EXPECT_EQ(vga.PixelValue(0, 1), 0);
  EXPECT_EQ(vga.ReadVideo(320), 0);
}

TEST(ScreenWriter, SvgaHighPixelsAreClippedByTheMode) {
  Screen screen("VGA", "2");
  screen.Open(Region(1, 1024, 1, 768), UsingColours(256), Palette(256));
  screen.writer.Pixel(640, 480, 9);
  screen.writer.Pixel(641, 480, 9);
  EXPECT_EQ(screen.Graphics().Vga().PixelValue(639, 479), 9);
  EXPECT_EQ(screen.Graphics().Vga().PixelValue(0, 480), 0);
}

TEST(ScreenWriter, ARegionAwayFromTheCornerIsDrawnFromTheCorner) {
  Screen screen("VGA");
  screen.Open(Region(10, 20, 5, 8), UsingColours(4), Palette(4));
  screen.context.sink.EmitPixel(9, 5, 3);  // left of the region
  screen.context.sink.EmitPixel(10, 5, 2);
  screen.context.sink.EmitPixel(20, 8, 3);
  EmulatedVga& vga = screen.Graphics().Vga();
  EXPECT_EQ(vga.PixelValue(0, 0), 3);  // colour 2 at display colour 3: black is reserved
  EXPECT_EQ(vga.PixelValue(10, 3), 4);
  EXPECT_EQ(vga.PixelValue(11, 3), 0);
}

TEST(ScreenWriter, FinishLeavesGraphicsModeOnce) {
  Screen screen("VGA");
  screen.Open(Region(1, 10, 1, 10), UsingColours(2), Palette(2));
  EXPECT_TRUE(screen.context.screen.graphics_active);
  EXPECT_TRUE(screen.Graphics().Active());
  LeaveGraphicsMode(screen.context);  // a key press during decoding
  screen.writer.Finish(PaletteTable{});
  EXPECT_FALSE(screen.context.screen.graphics_active);
  EXPECT_FALSE(screen.Graphics().Active());
}

TEST(ScreenWriter, AGraphicsStartThatFailsEndsTheProgram) {
  struct Case {
    const char* name;
    const char* adapter;
    std::function<void(MemoryFileSystem&)> damage;
    int columns;
    const char* message;
  };
  const Case cases[] = {
      {"driver file gone", "VGA", [](MemoryFileSystem& files) { files = MemoryFileSystem{}; },
       10, "Grafisch systeemfout: Device driver file not found (VGA256.BGI)\n"},
      {"not a driver file", "VGA",
       [](MemoryFileSystem& files) { files.Put("EGAVGA.BGI", {'M', 'Z', 0x90, 0}); }, 400,
       "Grafisch systeemfout: Invalid device driver file (EGAVGA.BGI)\n"},
      {"mode not offered", "VGA",
       [](MemoryFileSystem& files) {
         const std::string text = "MURV display driver\nhardware VGA\nmode 0 640 200 16 planar\n";
         files.Put("EGAVGA.BGI", std::vector<uint8_t>(text.begin(), text.end()));
       },
       400, "Grafisch systeemfout: Invalid graphics mode for selected driver\n"},
      {"no adapter", "NONE", [](MemoryFileSystem&) {}, 10, "Grafisch systeemfout: Graphics hardware not detected\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Screen screen(test.adapter);
    test.damage(screen.files);
    int exit_code = -1;
    try {
      screen.Open(Region(1, test.columns, 1, 10), UsingColours(2), Palette(2));
    } catch (const ProgramEnd& end) {
      exit_code = end.exit_code;
    }
    EXPECT_EQ(exit_code, 1);
    EXPECT_EQ(screen.console.Transcript(), test.message);
    EXPECT_FALSE(screen.Graphics().Active());
    EXPECT_FALSE(screen.context.screen.graphics_active);
  }
}

}  // namespace
}  // namespace murv
