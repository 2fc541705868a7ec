// What the adapter detection settles at start for the screen writer: the adapter, the low
// and the high display mode with their driver files, and where those files were found.
#pragma once

#include <cstdint>
#include <string>

namespace murv {

enum class AdapterKind : uint8_t { None, Hercules, Cga, Ega, Vga, Svga };

struct DriverLocation {
  std::string directory;  // ending in a separator
  std::string name;
  std::string extension;  // with its full stop
  bool operator==(const DriverLocation&) const = default;
};

struct Resolution {
  int width = 0;
  int height = 0;
  int colours = 256;
  int mode = 0;
  std::string driver_file;
  DriverLocation found;
  bool operator==(const Resolution&) const = default;
};

struct DisplaySetup {
  murv::AdapterKind AdapterKind = murv::AdapterKind::None;
  Resolution low{320, 200, 256, 0, "", {}};
  Resolution high{640, 0, 256, 0, "", {}};
  int SvgaMode = 0;  // 1 to 4, Svga only
  bool operator==(const DisplaySetup&) const = default;
};

}  // namespace murv
