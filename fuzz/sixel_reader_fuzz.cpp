// Arbitrary bytes as a sixel file: analysis, then a whole conversion to PCX and one to
// sixel of a region reaching past the picture's edges, magnified.
#include <cstdint>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  murv::FuzzProgram(data, size, "F.SIX",
                    "PCX\n\n\n\n\nN\nOUT.PCX\n\n"
                    "SIXEL\n2\n900\n2\n900\n1\n2\n\nN\nOUT.SXL\n\n"
                    "SIXEL\n1\n300\n1\n40\n3\n1\nLA75\nN\nOUT2.SXL\n\nEINDE\n");
  return 0;
}
