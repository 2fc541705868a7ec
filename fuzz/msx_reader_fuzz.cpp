// Arbitrary bytes as an MSX screen file of every type and form, read by the MSX reader
// alone: the first byte chooses the type, the rest is the file.
#include "fuzz_support.h"

namespace {

constexpr const char* Types[] = {"MSX5S", "MSX6S", "MSX7S", "MSX8S", "MSX12S", "MSX5C",
                                 "MSX6C", "MSX7C", "MSX8C", "STP",    "MSX10S", "MSX2S",
                                 "MSX4S"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  murv::FuzzReader(data + 1, size - 1, Types[data[0] % (sizeof Types / sizeof Types[0])]);
  return 0;
}
