// Arbitrary bytes as a PNG file: analysis, then the conversions of WholePictureKeys, and
// MSX screens with a chosen palette and dithering in batch mode.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  murv::FuzzProgram(data, size, "F.PNG", murv::WholePictureKeys);
  // The MSX writer's chosen palettes and dithering, on pictures of every kind: for one
  // input in four (by its length), so that the reader keeps most of the time.
  if (size % 4 == 0) {
    murv::FuzzBatch(data, size, "F.PNG",
                    {{"-yqd", "MSX5S", "--best-palette", "--dither=fs"},
                     {"-yqd", "MSX12S", "--dither=ordered"}});
  }
  return 0;
}
