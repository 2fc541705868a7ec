// Arbitrary bytes as a Dynamic Publisher page: analysis, then a conversion to PCX and one
// to an MSX screen of a region inside the page.
#include <vector>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(data, data + size);
  murv::FuzzProgram(file.data(), file.size(), "F.PCT",
                    "PCX\n\n\n\n\nN\nOUT.PCX\n\n"
                    "MSX8S\n100\n300\n400\n600\nJ\nOUT.PIC\n\nEINDE\n");
  return 0;
}
