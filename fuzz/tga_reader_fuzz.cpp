// Arbitrary bytes as a TGA file, read by its reader alone.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  murv::FuzzReader(data, size, "TGA");
  return 0;
}
