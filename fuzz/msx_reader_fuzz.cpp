// Arbitrary bytes as an MSX screen file of every type and form: the first byte chooses
// the type (by the file's extension), the rest is the file. Analysis, then conversions
// to PCX and to MSX types that run the colour mapping, the YJK encoding, the palette file
// and the stamp's digitize level.
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

struct SourceType {
  const char* name;
  bool copy_form;
  bool palette_dialog;
};

constexpr SourceType Types[] = {
    {"F.SC5", false, true},  {"F.SC6", false, false}, {"F.SC7", false, true},
    {"F.SC8", false, false}, {"F.SCC", false, false}, {"F.CC5", true, true},
    {"F.CC6", true, false},  {"F.CC7", true, true},   {"F.CC8", true, false},
    {"F.STP", true, false},  {"F.SR7", false, true},  {"F.SRA", false, true},
    {"F.SC2", false, false}, {"F.SC4", false, false},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const SourceType& type = Types[data[0] % (sizeof Types / sizeof Types[0])];
  std::vector<uint8_t> file(data + 1, data + size);
  // A COPY header may promise 32767 x 32767 pixels from a few bytes; the rows past the
  // file's end cost next to nothing, so the sizes stay as they come. The PCX conversion
  // takes a bounded region (past the picture's edge is allowed) to keep its file small.
  std::string keys;
  // The unmarked-file question, when it comes, and the palette file dialog.
  if (!type.copy_form && (file.empty() || (file[0] != 0xFE && file[0] != 0xFD))) keys += "J\n";
  if (type.palette_dialog) keys += "\x1b";
  keys +=
      "PCX\n\n1100\n\n300\nN\nOUT.PCX\n\n"
      "MSX12S\n\n\n\n\nN\nOUT.SCC\n\n"
      "MSX5C\n2\n200\n2\n100\nN\nOUT.CC5\n\nP.PL5\n\n"
      "MSX7S\n\n\n\n\nN\nOUT.SC7\n\n\x1b"
      "MSX6S\n\n\n\n\nN\nOUT.SC6\n\n"
      "STP\n\n\n\n\nN\nOUT.STP\n\n100\n\n"
      "EINDE\n";
  murv::FuzzProgram(file.data(), file.size(), type.name, keys.c_str());
  return 0;
}
