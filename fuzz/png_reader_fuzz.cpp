// Arbitrary bytes as a PNG file, read by its reader alone: as they are, and again with
// every chunk's checksum made right, so that mutations of the picture data reach the
// decoder instead of stopping at a checksum.
#include <zlib.h>

#include <vector>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  murv::FuzzReader(data, size, "PNG");
  std::vector<uint8_t> fixed(data, data + size);
  bool changed = false;
  for (size_t at = 8; fixed.size() - at >= 12 && at < fixed.size();) {
    const uint32_t length = (uint32_t{fixed[at]} << 24) | (uint32_t{fixed[at + 1]} << 16) |
                            (uint32_t{fixed[at + 2]} << 8) | fixed[at + 3];
    if (length > fixed.size() - at - 12) break;
    const uint32_t sum = static_cast<uint32_t>(crc32(0, fixed.data() + at + 4, length + 4));
    uint8_t* stored = fixed.data() + at + 8 + length;
    for (int index = 0; index < 4; ++index) {
      const auto byte = static_cast<uint8_t>(sum >> (24 - 8 * index));
      changed |= stored[index] != byte;
      stored[index] = byte;
    }
    at += 12 + static_cast<size_t>(length);
  }
  if (changed) murv::FuzzReader(fixed.data(), fixed.size(), "PNG");
  return 0;
}
