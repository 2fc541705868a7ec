#include "screen/adapter_detection.h"

#include <gtest/gtest.h>

#include "driver/context.h"
#include "../test_support.h"

namespace murv {
namespace {

using testing::PutDriverFiles;

struct Machine {
  MemoryFileSystem files;
  ScriptedConsole console;
  Context context{console, files};

  Machine() { PutDriverFiles(files); }
  std::string Detect() {
    DetectAdapter(context.console, context.screen);
    return console.Transcript();
  }
};

TEST(AdapterDetection, ReportsEachAdapterAndSvgaSetting) {
  struct Case {
    const char* adapter;  // MURV_ADAPTER
    const char* svga;     // SVGA, nullptr when unset
    const char* expected_text;
    AdapterKind kind;
    int svga_mode;
    int high_width, high_height, high_colours;
    const char* low_file;
    const char* high_file;
  };
  const Case cases[] = {
      {"", nullptr, "Grafische kaart gevonden VGA in 320x200 256 kleuren en 640x480 16 kleuren\n\n",
       AdapterKind::Vga, 0, 640, 480, 16, "VGA256.BGI", "EGAVGA.BGI"},
      {"vga", "", "Grafische kaart gevonden VGA in 320x200 256 kleuren en 640x480 16 kleuren\n\n",
       AdapterKind::Vga, 0, 640, 480, 16, "VGA256.BGI", "EGAVGA.BGI"},
      {"VGA", "1", "Grafische kaart gevonden SVGA in 320x200 256 kleuren en 640x400 in 256 kleuren\n\n",
       AdapterKind::Svga, 1, 640, 400, 256, "VGA256.BGI", "SVGA256.BGI"},
      {"VGA", "2", "Grafische kaart gevonden SVGA in 320x200 256 kleuren en 640x480 in 256 kleuren\n\n",
       AdapterKind::Svga, 2, 640, 480, 256, "VGA256.BGI", "SVGA256.BGI"},
      {"VGA", "3", "Grafische kaart gevonden SVGA in 320x200 256 kleuren en 800x600 in 256 kleuren\n\n",
       AdapterKind::Svga, 3, 800, 600, 256, "VGA256.BGI", "SVGA256.BGI"},
      {"VGA", "4", "Grafische kaart gevonden SVGA in 320x200 256 kleuren en 1024x768 in 256 kleuren\n\n",
       AdapterKind::Svga, 4, 1024, 768, 256, "VGA256.BGI", "SVGA256.BGI"},
      {"VGA", "9", "Grafische kaart gevonden SVGA in 320x200 256 kleuren en 640x400 in 256 kleuren\n\n",
       AdapterKind::Svga, 1, 640, 400, 256, "VGA256.BGI", "SVGA256.BGI"},
      {"VGA", "0", "Grafische kaart gevonden SVGA in 320x200 256 kleuren en 640x400 in 256 kleuren\n\n",
       AdapterKind::Svga, 1, 640, 400, 256, "VGA256.BGI", "SVGA256.BGI"},
      {"VGA", "abc", "Grafische kaart gevonden SVGA in 320x200 256 kleuren en 640x400 in 256 kleuren\n\n",
       AdapterKind::Svga, 1, 640, 400, 256, "VGA256.BGI", "SVGA256.BGI"},
      {"VGA", "3x", "Grafische kaart gevonden SVGA in 320x200 256 kleuren en 640x400 in 256 kleuren\n\n",
       AdapterKind::Svga, 1, 640, 400, 256, "VGA256.BGI", "SVGA256.BGI"},
      // SVGA is read on a VGA only.
      {"CGA", "3", "Grafische kaart gevonden CGA in 320x200 and 640x200\n\n", AdapterKind::Cga, 0, 640, 200, 256,
       "CGA.BGI", "CGA.BGI"},
      {"EGA", "3", "Grafische kaart gevonden EGA in 320x200 and 640x200\n\n", AdapterKind::Ega, 0, 640, 0, 256,
       "EGAVGA.BGI", "EGAVGA.BGI"},
      {"HERC", nullptr, "Grafische kaart gevonden Hercules 720x348\n\n", AdapterKind::Hercules, 0, 720, 348, 256,
       "HERC.BGI", "HERC.BGI"},
      {"NONE", "3", "Geen ondersteunde grafische kaart gevonden\n", AdapterKind::None, 0, 640, 0, 256, "", ""},
      {"MCGA", nullptr, "Geen ondersteunde grafische kaart gevonden\n", AdapterKind::None, 0, 640, 0, 256, "", ""},
      {"TANDY", nullptr, "Geen ondersteunde grafische kaart gevonden\n", AdapterKind::None, 0, 640, 0, 256, "",
       ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.adapter) + " SVGA=" + (test.svga ? test.svga : "(unset)"));
    Machine machine;
    machine.context.environment.Set("MURV_ADAPTER", test.adapter);
    if (test.svga != nullptr) machine.context.environment.Set("SVGA", test.svga);
    EXPECT_EQ(machine.Detect(), test.expected_text);
    const DisplaySetup& setup = machine.context.screen.setup;
    EXPECT_EQ(setup.AdapterKind, test.kind);
    EXPECT_EQ(setup.SvgaMode, test.svga_mode);
    EXPECT_EQ(setup.high.width, test.high_width);
    EXPECT_EQ(setup.high.height, test.high_height);
    EXPECT_EQ(setup.high.colours, test.high_colours);
    EXPECT_EQ(setup.low.driver_file, test.low_file);
    EXPECT_EQ(setup.high.driver_file, test.high_file);
    if (test.kind != AdapterKind::None) {
      EXPECT_EQ(setup.low.found.name + setup.low.found.extension, test.low_file);
      EXPECT_EQ(setup.high.found.name + setup.high.found.extension, test.high_file);
    }
  }
}

TEST(AdapterDetection, ModeNumbersAndLowSizes) {
  struct Case {
    const char* adapter;
    int low_mode, low_width, low_height, high_mode;
  };
  const Case cases[] = {{"CGA", 2, 320, 200, 4}, {"EGA", 0, 320, 200, 1}, {"HERC", 0, 720, 348, 0},
                        {"VGA", 0, 320, 200, 2}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.adapter);
    Machine machine;
    machine.context.environment.Set("MURV_ADAPTER", test.adapter);
    machine.Detect();
    const DisplaySetup& setup = machine.context.screen.setup;
    EXPECT_EQ(setup.low.mode, test.low_mode);
    EXPECT_EQ(setup.low.width, test.low_width);
    EXPECT_EQ(setup.low.height, test.low_height);
    EXPECT_EQ(setup.low.colours, 256);
    EXPECT_EQ(setup.high.mode, test.high_mode);
  }
}

TEST(AdapterDetection, ReportsEveryMissingDriverFile) {
  struct Case {
    const char* adapter;
    std::vector<std::string> present;
    const char* expected_after_adapter_line;
  };
  const Case cases[] = {
      {"VGA", {"EGAVGA.BGI"}, "Bestand VGA256.BGI niet via PATH beschikbaar\n"},
      {"VGA", {"VGA256.BGI"}, "Bestand EGAVGA.BGI niet via PATH beschikbaar\n"},
      {"VGA", {}, "Bestand VGA256.BGI niet via PATH beschikbaar\nBestand EGAVGA.BGI niet via PATH beschikbaar\n"},
      {"CGA", {}, "Bestand CGA.BGI niet via PATH beschikbaar\nBestand CGA.BGI niet via PATH beschikbaar\n"},
      {"HERC", {"CGA.BGI"}, "Bestand HERC.BGI niet via PATH beschikbaar\nBestand HERC.BGI niet via PATH beschikbaar\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.expected_after_adapter_line);
    MemoryFileSystem files;
    ScriptedConsole console;
    Context context(console, files);
    for (const std::string& name : test.present) files.Put(name, testing::ReadFile(std::string(MURV_SOURCE_DIR) + "/drivers/" + name));
    context.environment.Set("MURV_ADAPTER", test.adapter);
    DetectAdapter(context.console, context.screen);
    const std::string& text = console.Transcript();
    const size_t adapter_line_end = text.find("\n\n");
    ASSERT_NE(adapter_line_end, std::string::npos);
    EXPECT_EQ(text.substr(adapter_line_end + 2), test.expected_after_adapter_line);
    EXPECT_EQ(context.screen.setup.AdapterKind, AdapterKind::None);
  }
}

TEST(AdapterDetection, SearchesTheCurrentDirectoryFirstThenPathInOrder) {
  MemoryFileSystem files;
  ScriptedConsole console;
  Context context(console, files);
  PutDriverFiles(files, "second/");
  PutDriverFiles(files, "first/");
  files.Put("vga256.bgi", {});  // the current directory, whatever the case of the name
  context.environment.Set("PATH", "/nowhere:first:second");
  DetectAdapter(context.console, context.screen);
  const DisplaySetup& setup = context.screen.setup;
  EXPECT_EQ(setup.AdapterKind, AdapterKind::Vga);
  EXPECT_EQ(setup.low.found.directory, "");
  EXPECT_EQ(setup.low.found.name + setup.low.found.extension, "vga256.bgi");
  EXPECT_EQ(setup.high.found, (DriverLocation{"first/", "EGAVGA", ".BGI"}));
}

}  // namespace
}  // namespace murv
