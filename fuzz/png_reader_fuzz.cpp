// Arbitrary bytes as a PNG file: analysis, then a whole conversion to PCX, one of a region
// reaching past the picture's edges, one to screen 12 (true colour for a picture of many
// colours), one to PNG, and the picture on the emulated screen.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  murv::FuzzProgram(data, size, "F.PNG",
                    "PCX\n\n\n\n\nN\nOUT.PCX\n\n"
                    "PCX\n2\n900\n2\n900\nJ\nOUT.PCX\n\n"
                    "MSX12S\n\n\n\n\nN\nOUT.SCC\n\n"
                    "PNG\n\n\n\n\nN\nOUT.PNG\n\n"
                    "SCHERM\n\n\n\n\nN\nEINDE\n");
  return 0;
}
