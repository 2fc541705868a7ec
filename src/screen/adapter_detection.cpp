#include "screen/adapter_detection.h"

#include <charconv>

#include "console/printable.h"
#include "platform/dos_files.h"

namespace murv {

namespace {

struct SvgaSize {
  int width;
  int height;
  const char* text;
};
constexpr SvgaSize SvgaSizes[] = {
    {640, 400, "640x400"}, {640, 480, "640x480"}, {800, 600, "800x600"}, {1024, 768, "1024x768"}};

// The SVGA variable read as a whole number; anything but 1 to 4 is 1.
int SvgaModeFrom(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || value < 1 || value > 4) return 1;
  return value;
}

void SetModes(DisplaySetup& setup, int low_mode, int low_width, int low_height, const char* low_file,
              int high_mode, int high_width, int high_height, const char* high_file) {
  setup.low.mode = low_mode;
  setup.low.width = low_width;
  setup.low.height = low_height;
  setup.low.driver_file = low_file;
  setup.high.mode = high_mode;
  setup.high.width = high_width;
  if (high_height > 0) setup.high.height = high_height;
  setup.high.driver_file = high_file;
}

#ifndef MURV_INSTALLED_DRIVERS
#define MURV_INSTALLED_DRIVERS "../share/murv"
#endif

// Looks for one driver file in the current directory, on PATH and then beside the program
// (where the build puts them) or where an installation puts them, relative to the program;
// records where it is; false when it is missing.
bool FindDriverFile(Console& console, ScreenState& screen, Resolution& resolution) {
  std::string found = FSearch(screen.files, resolution.driver_file, screen.environment.GetEnv("PATH"));
  const std::string& program_directory = screen.environment.ProgramDirectory();
  if (found.empty() && !program_directory.empty()) {
    for (const std::string& directory : {program_directory, program_directory + MURV_INSTALLED_DRIVERS + "/"}) {
      if (screen.files.Locate(directory + resolution.driver_file)) {
        found = directory + resolution.driver_file;
        break;
      }
    }
  }
  if (found.empty()) {
    console.WriteError("Bestand " + Printable(resolution.driver_file) + " niet via PATH beschikbaar\n");
    return false;
  }
  SplitName parts = FSplit(FExpand(screen.files, found));
  resolution.found = {parts.directory, parts.name, parts.extension};
  return true;
}

}  // namespace

void DetectAdapter(Console& console, ScreenState& screen) {
  DisplaySetup& setup = screen.setup;
  setup = DisplaySetup{};
  int driver = 0;
  int suggested_mode = 0;
  screen.graphics.DetectGraph(driver, suggested_mode);

  std::string adapter_text;
  switch (driver) {
    case 1:
      setup.AdapterKind = AdapterKind::Cga;
      SetModes(setup, 2, 320, 200, "CGA.BGI", 4, 640, 200, "CGA.BGI");
      adapter_text = "CGA in 320x200 and 640x200";
      break;
    case 3:
      // The high height stays unset: nothing clips to it on an EGA.
      setup.AdapterKind = AdapterKind::Ega;
      SetModes(setup, 0, 320, 200, "EGAVGA.BGI", 1, 640, 0, "EGAVGA.BGI");
      adapter_text = "EGA in 320x200 and 640x200";
      break;
    case 7:
      setup.AdapterKind = AdapterKind::Hercules;
      SetModes(setup, 0, 720, 348, "HERC.BGI", 0, 720, 348, "HERC.BGI");
      adapter_text = "Hercules 720x348";
      break;
    case 9: {
      const std::string svga = screen.environment.GetEnv("SVGA");
      if (svga.empty()) {
        setup.AdapterKind = AdapterKind::Vga;
        SetModes(setup, 0, 320, 200, "VGA256.BGI", 2, 640, 480, "EGAVGA.BGI");
        setup.high.colours = 16;
        adapter_text = "VGA in 320x200 256 kleuren en 640x480 16 kleuren";
      } else {
        setup.AdapterKind = AdapterKind::Svga;
        setup.SvgaMode = SvgaModeFrom(svga);
        const SvgaSize& size = SvgaSizes[setup.SvgaMode - 1];
        // The high mode number is chosen when the screen is opened.
        SetModes(setup, 0, 320, 200, "VGA256.BGI", setup.SvgaMode, size.width, size.height, "SVGA256.BGI");
        setup.high.colours = 256;
        adapter_text = std::string("SVGA in 320x200 256 kleuren en ") + size.text + " in 256 kleuren";
      }
      break;
    }
    default: break;
  }

  if (setup.AdapterKind == AdapterKind::None) {
    console.Write("Geen ondersteunde grafische kaart gevonden\n");
    return;
  }
  console.Write("Grafische kaart gevonden " + adapter_text + "\n\n");
  // Both files are looked for, so that every missing one is reported.
  const bool low_found = FindDriverFile(console, screen, setup.low);
  const bool high_found = FindDriverFile(console, screen, setup.high);
  if (!low_found || !high_found) setup.AdapterKind = AdapterKind::None;
}

}  // namespace murv
