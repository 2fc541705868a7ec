// Arbitrary bytes as a WEBP file: analysis, then the conversions of WholePictureKeys, and
// the third frame in batch mode.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  murv::FuzzProgram(data, size, "F.WEBP", murv::WholePictureKeys);
  // A later frame, drawn over the ones before it, for one input in four (by its length);
  // within a budget that leaves the fuzzer its memory.
  if (size % 4 == 1) murv::FuzzBatch(data, size, "F.WEBP", {{"-yqd", "PCX", "--frame", "3", "--max-pixels", "4194304"}});
  return 0;
}
