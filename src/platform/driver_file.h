// The display driver files (CGA.BGI, EGAVGA.BGI, ...): text files of our own that name the
// adapters a driver runs on and the modes it offers.
//
//   MURV display driver
//   # a comment
//   hardware CGA EGA VGA
//   mode <number> <width> <height> <colours> linear|planar|packed [RRGGBB ...]
//
// A packed mode lists the fixed colour of each pixel value; the others take their colours
// from the palette registers and the DAC.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/emulated_vga.h"

namespace murv {

struct DriverFile {
  std::vector<std::string> hardware;  // adapter names, upper case
  std::vector<DisplayMode> modes;

  const DisplayMode* FindMode(int number) const;
  bool RunsOn(const std::string& adapter) const;
};

constexpr std::string_view DriverFileMagic = "MURV display driver";
// A driver file is a few lines; anything larger is not one of ours.
constexpr size_t LargestDriverFile = 16384;

// nothing when the text is not a driver file of this format.
std::optional<DriverFile> ParseDriverFile(std::string_view text);

}  // namespace murv
