// Arbitrary bytes as a PNG file: analysis, then a whole conversion to PCX, one of a region
// reaching past the picture's edges, one to screen 12 (true colour for a picture of many
// colours), one to PNG, the picture on the emulated screen, and MSX screens with a chosen
// palette and dithering in batch mode.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  murv::FuzzProgram(data, size, "F.PNG",
                    "PCX\n\n\n\n\nN\nOUT.PCX\n\n"
                    "PCX\n2\n900\n2\n900\nJ\nOUT.PCX\n\n"
                    "MSX12S\n\n\n\n\nN\nOUT.SCC\n\n"
                    "PNG\n\n\n\n\nN\nOUT.PNG\n\n"
                    "SCHERM\n\n\n\n\nN\nEINDE\n");
  // The MSX writer's chosen palettes and dithering, on pictures of every kind: for one
  // input in four (by its length), so that the reader keeps most of the time.
  if (size % 4 == 0) {
    murv::FuzzBatch(data, size, "F.PNG",
                    {{"-yqd", "MSX5S", "--best-palette", "--dither=fs"},
                     {"-yqd", "MSX12S", "--dither=ordered"}});
  }
  return 0;
}
