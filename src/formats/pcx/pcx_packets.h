// What the PCX reader and its 24-bit part share: the run-length packets of a coded line
// and the error for a file that is no PCX picture this program reads.
#pragma once

#include <algorithm>
#include <cstdint>

#include "streams/input_stream.h"

namespace murv {

constexpr uint8_t PcxRunMarker = 0xC0;  // 11xxxxxx: low six bits are the count

// Reads one packet: the data byte and how often it is delivered (at least once). Unless
// `encoded`, every byte is a packet of itself.
inline int ReadPcxPacket(InputStream& input, bool encoded, uint8_t& data) {
  const uint8_t first = input.ReadByte();
  if (encoded && (first & PcxRunMarker) == PcxRunMarker) {
    data = input.ReadByte();
    return std::max(first & 0x3F, 1);
  }
  data = first;
  return 1;
}

}  // namespace murv
