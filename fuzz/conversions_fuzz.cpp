// Arbitrary bytes as a PCX, PNG or JPEG file converted in batch mode to the destinations
// whose writers do the most work with what they are given: the MSX writer's chosen palettes
// and dithering, screen 12, sixel and PCX; and through the geometry stage, scaled into a
// box, covering it, or into a screen (a JPEG then decoded at a DCT scale), a transparent
// picture's alpha kept or put on the background. The readers have targets of their own;
// this one is for the road behind them. The region past the picture's edges is small: every
// pixel of it is written, and a 24-bit PCX or a JPEG stays a picture under most mutations.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static constexpr const char* Sources[] = {"F.PCX", "F.PNG", "F.JPG"};
  const char* source = Sources[data[0] % 3];
  murv::FuzzBatch(data + 1, size - 1, source,
                  {{"-yqd", "MSX5S", "--best-palette", "--dither=fs"},
                   {"-yqd", "MSX12S", "--dither=ordered"},
                   {"-yqd", "SIXEL", "-r", "1,300,1,200"},
                   {"-yqd", "PCX", "-r", "2,40,2,40"},
                   {"-yqd", "PNG", "-s", "37x29", "--fit", "cover"},
                   {"-yqd", "SIXEL", "-s", "23x40", "--background", "white"},
                   {"-yqd", "SIXEL", "-s", "41x"},
                   {"-yqd", "PCX", "--depth", "24", "-s", "x17", "--aspect", "2:3"},
                   {"-yqd", "MSX8S", "--fit", "contain"}});
  return 0;
}
