#include "platform/driver_file.h"

#include <charconv>
#include <sstream>

namespace murv {

namespace {

bool ParseNumber(const std::string& text, int& value, int base = 10) {
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value, base);
  return error == std::errc() && stop == end;
}

std::optional<DisplayMode> ParseMode(std::istringstream& words) {
  DisplayMode mode;
  std::string number, width, height, colours, layout;
  if (!(words >> number >> width >> height >> colours >> layout)) return std::nullopt;
  if (!ParseNumber(number, mode.number) || !ParseNumber(width, mode.width) ||
      !ParseNumber(height, mode.height) || !ParseNumber(colours, mode.colours)) {
    return std::nullopt;
  }
  if (mode.number < 0 || mode.width <= 0 || mode.height <= 0 || mode.width > 4096 ||
      mode.height > 4096 || mode.colours < 2 || mode.colours > 256) {
    return std::nullopt;
  }
  if (layout == "linear") {
    mode.layout = MemoryLayout::Linear;
  } else if (layout == "planar") {
    mode.layout = MemoryLayout::Planar;
    // Four planes of one 64 KiB segment, eight pixels a byte.
    if (mode.colours > 16 || mode.width % 8 != 0 ||
        static_cast<size_t>(mode.width / 8) * static_cast<size_t>(mode.height) > EmulatedVga::SegmentSize) {
      return std::nullopt;
    }
  } else if (layout == "packed") {
    mode.layout = MemoryLayout::Packed;
    std::string colour;
    while (words >> colour) {
      int value = 0;
      if (colour.size() != 6 || !ParseNumber(colour, value, 16)) return std::nullopt;
      mode.fixed_colours.push_back({static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
                                    static_cast<uint8_t>(value)});
    }
    if (mode.fixed_colours.size() != static_cast<size_t>(mode.colours)) return std::nullopt;
  } else {
    return std::nullopt;
  }
  std::string extra;
  if (words >> extra) return std::nullopt;
  return mode;
}

}  // namespace

const DisplayMode* DriverFile::FindMode(int number) const {
  for (const DisplayMode& mode : modes) {
    if (mode.number == number) return &mode;
  }
  return nullptr;
}

bool DriverFile::RunsOn(const std::string& adapter) const {
  for (const std::string& name : hardware) {
    if (name == adapter) return true;
  }
  return false;
}

std::optional<DriverFile> ParseDriverFile(std::string_view text) {
  if (text.size() > LargestDriverFile) return std::nullopt;
  std::istringstream lines{std::string(text)};
  std::string line;
  bool magic_seen = false;
  DriverFile driver;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!magic_seen) {
      if (line != DriverFileMagic) return std::nullopt;
      magic_seen = true;
      continue;
    }
    std::istringstream words(line);
    std::string keyword;
    if (!(words >> keyword) || keyword[0] == '#') continue;
    if (keyword == "hardware") {
      std::string adapter;
      while (words >> adapter) driver.hardware.push_back(adapter);
    } else if (keyword == "mode") {
      std::optional<DisplayMode> mode = ParseMode(words);
      if (!mode || driver.FindMode(mode->number) != nullptr) return std::nullopt;
      driver.modes.push_back(*mode);
    } else {
      return std::nullopt;
    }
  }
  if (!magic_seen || driver.modes.empty()) return std::nullopt;
  return driver;
}

}  // namespace murv
