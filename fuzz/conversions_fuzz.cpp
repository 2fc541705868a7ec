// Arbitrary bytes as a PCX or PNG file converted in batch mode to the destinations whose
// writers do the most work with what they are given: the MSX writer's chosen palettes and
// dithering, screen 12, sixel and PCX. The readers have targets of their own; this one is
// for the road behind them.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char* source = data[0] % 2 == 0 ? "F.PCX" : "F.PNG";
  murv::FuzzBatch(data + 1, size - 1, source,
                  {{"-yqd", "MSX5S", "--best-palette", "--dither=fs"},
                   {"-yqd", "MSX12S", "--dither=ordered"},
                   {"-yqd", "SIXEL", "-r", "1,300,1,200"},
                   {"-yqd", "PCX", "-r", "2,900,2,900"}});
  return 0;
}
