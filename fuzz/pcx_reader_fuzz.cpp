// Arbitrary bytes as a PCX file, read by the PCX reader alone.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  murv::FuzzReader(data, size, "PCX");
  return 0;
}
