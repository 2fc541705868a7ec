// PCX files built in the test, field by field.
#pragma once

#include <cstdint>
#include <vector>

namespace murv::testing {

struct PcxFixture {
  uint8_t manufacturer = 10;
  uint8_t version = 5;
  uint8_t encoding = 1;
  uint8_t bits_per_pixel = 8;
  int x_min = 0, y_min = 0, x_max = 0, y_max = 0;
  std::vector<uint8_t> header_palette;  // up to 48 bytes
  uint8_t planes = 1;
  int bytes_per_line = 0;
  std::vector<uint8_t> data;             // the packets
  std::vector<uint8_t> trailing_palette;  // 768 bytes, written after the marker 12

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> file(128, 0);
    file[0] = manufacturer;  // 10
    file[1] = version;       // 1..5
    file[2] = encoding;      // 1: run-length
    file[3] = bits_per_pixel;
    auto word = [&](size_t offset, int value) {
      file[offset] = static_cast<uint8_t>(value & 0xFF);
      file[offset + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
    };
    word(4, x_min);
    word(6, y_min);
    word(8, x_max);
    word(10, y_max);
    for (size_t index = 0; index < header_palette.size() && index < 48; ++index) {
      file[16 + index] = header_palette[index];
    }
    file[65] = planes;
    word(66, bytes_per_line);
    file.insert(file.end(), data.begin(), data.end());
    if (!trailing_palette.empty()) {
      file.push_back(12);
      file.insert(file.end(), trailing_palette.begin(), trailing_palette.end());
    }
    return file;
  }
};

// An 8-bit picture of width x height with the given packets and a grey trailing palette.
inline PcxFixture EightBitPcx(int width, int height, std::vector<uint8_t> packets) {
  PcxFixture fixture;
  fixture.x_max = width - 1;
  fixture.y_max = height - 1;
  fixture.bytes_per_line = width;
  fixture.data = std::move(packets);
  fixture.trailing_palette.resize(768);
  for (int colour = 0; colour < 256; ++colour) {
    for (int component = 0; component < 3; ++component) {
      fixture.trailing_palette[colour * 3 + component] = static_cast<uint8_t>(colour);
    }
  }
  return fixture;
}

}  // namespace murv::testing
