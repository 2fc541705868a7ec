// Arbitrary bytes as a TGA file: analysis, then the conversions of WholePictureKeys.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  murv::FuzzProgram(data, size, "F.TGA", murv::WholePictureKeys);
  return 0;
}
