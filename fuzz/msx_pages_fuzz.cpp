// Arbitrary bytes as compressed MSX screens (0xFD), pages of interlaced pairs, screens 10
// and 11 and their palette files of banks, read by the MSX reader alone.
// The first byte chooses the type and where the bytes are cut into the files: the picture,
// its partner page and its palette file; the second, now and then, a palette bank past 0;
// the third's lowest bit a PNG (true colour for the YJK screens) in place of a PCX.
#include <algorithm>
#include <string>
#include <vector>

#include "driver/source_selection.h"
#include "fuzz_support.h"

namespace {

constexpr const char* Names[] = {"F.SR5", "F.SR6", "F.SR7", "F.SR8", "F.SRA", "F.SRC",
                                 "F.R50", "F.S61", "F.R70", "F.S81", "F.RA1", "F.SC0"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const std::string name = Names[data[0] % (sizeof Names / sizeof Names[0])];
  const bool with_partner = (data[0] & 0x80) != 0;
  const uint8_t* rest = data + 3;
  size_t rest_size = size - 3;
  // The partner page and the palette file take their parts from the end.
  const size_t palette_size = std::min<size_t>(2u * data[2], rest_size);
  const std::vector<uint8_t> palette_file(rest + rest_size - palette_size, rest + rest_size);
  rest_size -= palette_size;
  const size_t cut = with_partner ? rest_size * data[1] / 255 : rest_size;
  std::vector<murv::FuzzFile> beside = {{"F.PL5", palette_file}, {"F.PL7", palette_file}};
  if (with_partner) {
    std::string partner = name;
    partner.back() = partner.back() == '0' ? '1' : '0';
    beside.push_back({partner, std::vector<uint8_t>(rest + cut, rest + rest_size)});
  }
  const int bank = data[1] >= 248 ? data[1] - 248 : 0;
  const murv::DestinationKind destination = (data[2] & 1) != 0 ? murv::DestinationKind::Png : murv::DestinationKind::Pcx;
  murv::FuzzReader(name, rest, cut, murv::TypeForExtension(name.substr(2))->c_str(), beside, bank, destination);
  return 0;
}
