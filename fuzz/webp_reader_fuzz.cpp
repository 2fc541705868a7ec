// Arbitrary bytes as a WebP file, read by its reader alone: the first frame, and for one input in
// four (by its length) the third, drawn over the ones before it.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  murv::FuzzReader(data, size, "WEBP", size % 4 == 1 ? 3 : 1);
  return 0;
}
