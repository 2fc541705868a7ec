// Arbitrary bytes as a Dynamic Publisher page, read by its reader alone.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  murv::FuzzReader(data, size, "PCT");
  return 0;
}
