// Arbitrary bytes under a name whose extension says one thing: batch mode reads them as
// their first bytes say (PNG, JPEG, GIF, PCX, sixel, BSAVE, pages), the extension only
// where the bytes tell nothing; the extension is chosen by the input's length.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr const char* Names[] = {"F.PCX", "F.SC5", "F.CC5", "F.SIX", "F.PNG", "F.DAT", "F.STP", "F"};
  murv::FuzzBatch(data, size, Names[size % 8], {{"-yqd", "PCX"}});
  return 0;
}
