// Arbitrary bytes as compressed MSX screens (0xFD), pages of interlaced pairs, screens 10
// and 11 and their palette files of banks, straight into the MSX reader's two entries.
// The first byte chooses the type and where the bytes are cut into the files: the picture,
// its partner page and its palette file.
#include <algorithm>
#include <string>
#include <vector>

#include "driver/context.h"
#include "driver/picture_records.h"
#include "driver/program_end.h"
#include "driver/source_selection.h"
#include "driver/writer.h"
#include "formats/msx/msx_reader.h"
#include "platform/console.h"
#include "platform/files.h"
#include "screen/graphics_mode.h"

namespace {

class NullWriter final : public murv::Writer {
 public:
  void Open(murv::Context&, const murv::OutputSettings&, const murv::PictureInfo&,
            const murv::PaletteTable&) override {}
  void Pixel(int, int, uint8_t) override {}
  void Pixels(int, int, const uint8_t*, int) override {}
  void Finish(const murv::PaletteTable&) override {}
};

constexpr const char* Names[] = {"F.SR5", "F.SR6", "F.SR7", "F.SR8", "F.SRA", "F.SRC",
                                 "F.R50", "F.S61", "F.R70", "F.S81", "F.RA1", "F.SC0"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const std::string name = Names[data[0] % (sizeof Names / sizeof Names[0])];
  const bool with_partner = (data[0] & 0x80) != 0;
  std::vector<uint8_t> rest(data + 3, data + size);
  // The partner page and the palette file take their parts from the end.
  const size_t palette_size = std::min<size_t>(2u * data[2], rest.size());
  std::vector<uint8_t> palette_file(rest.end() - static_cast<ptrdiff_t>(palette_size), rest.end());
  rest.resize(rest.size() - palette_size);
  const size_t cut = with_partner ? rest.size() * data[1] / 255 : rest.size();
  murv::MemoryFileSystem files;
  files.Put(name, std::vector<uint8_t>(rest.begin(), rest.begin() + static_cast<ptrdiff_t>(cut)));
  std::string partner = name;
  partner.back() = partner.back() == '0' ? '1' : '0';
  if (with_partner) files.Put(partner, std::vector<uint8_t>(rest.begin() + static_cast<ptrdiff_t>(cut), rest.end()));
  files.Put("F.PL5", palette_file);
  files.Put("F.PL7", palette_file);

  murv::PictureInfo picture;
  murv::DescribeSource(name, *murv::TypeForExtension(name.substr(2)), picture);
  // The palette file question is answered with the proposed name; a missing one, with Escape.
  murv::ScriptedConsole console("\n\x1b\n\x1b");
  murv::Context context(console, files);
  murv::PaletteTable palette;
  murv::OutputSettings settings;
  try {
    context.input.Open(name);
    murv::ScanMsx(context, picture, palette, settings);
    settings.FirstColumn = 1;
    settings.LastColumn = 512;
    settings.FirstRow = 1;
    settings.LastRow = 424;
    settings.DestinationKind = murv::DestinationKind::Pcx;
    NullWriter writer;
    context.sink.Attach(settings, &writer);
    murv::DecodeMsx(context, picture, settings, palette);
  } catch (const murv::ProgramEnd&) {
  }
  context.sink.Detach();
  murv::LeaveGraphicsMode(context);
  return 0;
}
