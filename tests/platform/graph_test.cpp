#include "platform/graph.h"

#include <gtest/gtest.h>

#include "platform/driver_file.h"
#include "../test_support.h"

namespace murv {
namespace {

struct Library {
  MemoryFileSystem files;
  Environment environment;
  GraphicsLibrary graphics{files, environment};

  Library() { testing::PutDriverFiles(files, "bgi/"); }
  // InitGraph, then GraphResult.
  int Start(int driver, int mode, const std::string& path = "bgi/") {
    graphics.InitGraph(driver, mode, path);
    return graphics.GraphResult();
  }
};

TEST(DriverFiles, OfferTheModesOfTheAdapters) {
  struct Case {
    const char* file;
    int mode, width, height, colours;
  };
  const Case cases[] = {
      {"CGA.BGI", 2, 320, 200, 4},     {"CGA.BGI", 4, 640, 200, 2},     {"EGAVGA.BGI", 0, 640, 200, 16},
      {"EGAVGA.BGI", 1, 640, 350, 16}, {"EGAVGA.BGI", 2, 640, 480, 16}, {"HERC.BGI", 0, 720, 348, 2},
      {"VGA256.BGI", 0, 320, 200, 256}, {"SVGA256.BGI", 1, 640, 400, 256}, {"SVGA256.BGI", 2, 640, 480, 256},
      {"SVGA256.BGI", 3, 800, 600, 256}, {"SVGA256.BGI", 4, 1024, 768, 256},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.file) + " mode " + std::to_string(test.mode));
    testing::Bytes bytes = testing::ReadFile(std::string(MURV_SOURCE_DIR) + "/drivers/" + test.file);
    std::optional<DriverFile> driver = ParseDriverFile(std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(driver.has_value());
    const DisplayMode* mode = driver->FindMode(test.mode);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->width, test.width);
    EXPECT_EQ(mode->height, test.height);
    EXPECT_EQ(mode->colours, test.colours);
  }
}

TEST(DriverFiles, RefuseWhatIsNotOneOfOurs) {
  const char* cases[] = {
      "",
      "pk\x08\x08BGI Device Driver (EGAVGA) 2.00",
      "MURV display driver\nhardware VGA\n",                                // no mode
      "MURV display driver\nmode 0 320 200 256 linear\nmode 0 320 200 256 linear\n",  // twice
      "MURV display driver\nmode 0 320 200 256 sideways\n",
      "MURV display driver\nmode 0 320 200 300 linear\n",
      "MURV display driver\nmode 0 0 200 256 linear\n",
      "MURV display driver\nmode 0 99999 200 256 linear\n",
      "MURV display driver\nmode 0 1024 768 16 planar\n",  // more than a segment
      "MURV display driver\nmode 0 320 200 4 packed 000000 FFFFFF\n",  // two colours of four
      "MURV display driver\nmode 0 320 200 2 packed 000000 GGGGGG\n",
      "MURV display driver\nmode x 320 200 256 linear\n",
      "MURV display driver\nmode 0 320 200 256 linear extra\n",
      "MURV display driver\nfonts LITT.CHR\nmode 0 320 200 256 linear\n",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseDriverFile(text).has_value());
  }
  EXPECT_FALSE(ParseDriverFile(std::string("MURV display driver\n") + std::string(LargestDriverFile, '#')).has_value());
  EXPECT_TRUE(ParseDriverFile("MURV display driver\r\n# fine\r\nmode 3 8 1 2 packed 000000 ffffff\r\n").has_value());
}

TEST(GraphicsLibrary, DetectGraphFollowsTheAdapterSetting) {
  struct Case {
    const char* setting;
    int driver, mode;
  };
  const Case cases[] = {{"", 9, 2},   {"VGA", 9, 2},  {"vga", 9, 2}, {"CGA", 1, 4},
                        {"EGA", 3, 1}, {"HERC", 7, 0}, {"NONE", -2, 0}, {"PGC", -2, 0}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.setting);
    Library library;
    library.environment.Set("MURV_ADAPTER", test.setting);
    int driver = 99, mode = 99;
    library.graphics.DetectGraph(driver, mode);
    EXPECT_EQ(driver, test.driver);
    EXPECT_EQ(mode, test.mode);
  }
}

TEST(GraphicsLibrary, InitGraphReportsWhatStopsIt) {
  struct Case {
    const char* name;
    const char* adapter;
    int driver, mode;
    const char* path;
    int result;
    const char* message;
  };
  const Case cases[] = {
      {"started", "VGA", 9, 2, "bgi/", 0, "No error"},
      {"path without separator", "VGA", 9, 2, "bgi", 0, "No error"},
      {"wrong directory", "VGA", 9, 2, "", -3, "Device driver file not found (EGAVGA.BGI)"},
      {"mode not in the file", "VGA", 9, 3, "bgi/", -10, "Invalid graphics mode for selected driver"},
      {"driver not for this adapter", "VGA", 7, 0, "bgi/", -2, "Graphics hardware not detected"},
      {"no adapter", "NONE", 1, 4, "bgi/", -2, "Graphics hardware not detected"},
      {"unknown driver code", "VGA", 6, 0, "bgi/", -4, "Invalid device driver file"},
      {"cga on an ega", "EGA", 1, 4, "bgi/", 0, "No error"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Library library;
    library.environment.Set("MURV_ADAPTER", test.adapter);
    int result = library.Start(test.driver, test.mode, test.path);
    EXPECT_EQ(result, test.result);
    EXPECT_EQ(library.graphics.GraphErrorMsg(result), test.message);
    EXPECT_EQ(library.graphics.Active(), test.result == 0);
    EXPECT_EQ(library.graphics.GraphResult(), 0);  // reading it resets it
  }
  Library library;
  library.files.Put("bgi/HERC.BGI", {'B', 'G', 'I'});
  library.environment.Set("MURV_ADAPTER", "HERC");
  EXPECT_EQ(library.Start(7, 0), -4);
  EXPECT_EQ(library.graphics.GraphErrorMsg(-4), "Invalid device driver file (HERC.BGI)");
}

TEST(GraphicsLibrary, DetectionAsksTheNewestRegisteredDriverFirst) {
  Library library;
  int vga256 = library.graphics.InstallUserDriver("VGA256", [] { return 0; });
  int svga256 = library.graphics.InstallUserDriver("svga256", [] { return 3; });
  EXPECT_NE(vga256, svga256);
  int driver = 0, mode = 0;
  library.graphics.InitGraph(driver, mode, "bgi/");
  EXPECT_EQ(library.graphics.GraphResult(), 0);
  EXPECT_EQ(driver, svga256);
  EXPECT_EQ(mode, 3);
  EXPECT_EQ(library.graphics.Vga().Mode().width, 800);

  // Installing again keeps the driver code and makes it the newest.
  EXPECT_EQ(library.graphics.InstallUserDriver("VGA256", [] { return 0; }), vga256);
  driver = 0;
  library.graphics.InitGraph(driver, mode, "bgi/");
  EXPECT_EQ(driver, vga256);
  EXPECT_EQ(library.graphics.Vga().Mode().width, 320);

  // A detect routine that finds no hardware leaves the choice to the others.
  library.graphics.InstallUserDriver("SVGA256", [] { return -11; });
  driver = 0;
  library.graphics.InitGraph(driver, mode, "bgi/");
  EXPECT_EQ(driver, vga256);
}

TEST(GraphicsLibrary, CloseGraphWritesTheSnapshot) {
  Library library;
  const std::string path = testing::MakeTemporaryDirectory() + "/shot.png";
  library.environment.Set("MURV_SCREENSHOT", path);
  ASSERT_EQ(library.Start(1, 4), 0);  // CGA 640 x 200 on the VGA
  library.graphics.PutPixel(3, 2, 1);
  library.graphics.PutPixel(700, 2, 1);  // clipped
  library.graphics.CloseGraph();
  EXPECT_FALSE(library.graphics.Active());
  testing::Bytes png = testing::ReadFile(path);
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
  // IHDR: width 640, height 200 (big-endian words at 16 and 20).
  EXPECT_EQ((png[18] << 8) | png[19], 640);
  EXPECT_EQ((png[22] << 8) | png[23], 200);
  library.graphics.CloseGraph();  // not active: nothing
}

}  // namespace
}  // namespace murv
