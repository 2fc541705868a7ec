// Arbitrary bytes as a PCX file: analysis, then a whole conversion to PCX, one of a
// region reaching past the picture's edges, the picture on the emulated screen, and MSX
// screens with a chosen palette and dithering in batch mode.
#include <cstring>
#include <vector>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(data, data + size);
  // A header may promise 32767 rows of 1024 pixels from a few bytes; that is correct and
  // slow, and a unit test covers it. Here the height is kept small so that the fuzzer
  // spends its time on the decoding instead.
  if (file.size() >= 12) {
    int y_min = file[6] | (file[7] << 8);
    int y_max = file[10] | (file[11] << 8);
    if (y_max - y_min > 300) {
      int clamped = (y_min + 300) & 0xFFFF;
      file[10] = static_cast<uint8_t>(clamped & 0xFF);
      file[11] = static_cast<uint8_t>(clamped >> 8);
    }
  }
  murv::FuzzProgram(file.data(), file.size(), "F.PCX",
                    "PCX\n\n\n\n\nN\nOUT.PCX\n\n"
                    "PCX\n2\n900\n2\n900\nJ\nOUT.PCX\n\n"
                    "SCHERM\n\n\n\n\nN\nEINDE\n");
  // The MSX writer's chosen palettes and dithering, on pictures of every kind: for one
  // input in four (by its length), so that the reader keeps most of the time.
  if (size % 4 == 0) {
    murv::FuzzBatch(file.data(), file.size(), "F.PCX",
                    {{"-yqd", "MSX5S", "--best-palette", "--dither=fs"},
                     {"-yqd", "MSX12S", "--dither=ordered"}});
  }
  return 0;
}
