#include "fuzz_support.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/context.h"
#include "driver/dispatch.h"
#include "driver/source_selection.h"
#include "formats/colour/whole_picture.h"
#include "picture/writer.h"
#include "driver/program.h"
#include "platform/program_end.h"
#include "platform/console.h"
#include "platform/files.h"
#include "screen/graphics_mode.h"
#include "../tests/recording_writer.h"

namespace murv {

namespace {

// The display driver files of the source tree, read once: with them a run can show the
// picture on the emulated screen.
const std::vector<std::pair<std::string, std::vector<uint8_t>>>& DriverFiles() {
  static const auto files = [] {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> loaded;
    for (const char* name : {"CGA.BGI", "EGAVGA.BGI", "HERC.BGI", "VGA256.BGI", "SVGA256.BGI"}) {
      std::ifstream in(std::string(MURV_SOURCE_DIR) + "/drivers/" + name, std::ios::binary);
      loaded.emplace_back(name, std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
    }
    return loaded;
  }();
  return files;
}

using testing::DiscardingWriter;

// A console that asks nothing and keeps nothing: the progress lines of a picture of 30000
// rows cost no memory.
class SilentConsole final : public Console {
 public:
  int ReadKey(OnEndOfInput) override { return key::Escape; }
  bool KeyWaiting() override { return false; }
  void DiscardWaitingKeys() override {}
  void WaitForKey() override {}
  void Write(std::string_view) override {}
  bool ShowsProgress() const override { return false; }
};

// The colour reduction's buffers (half a megabyte and more), kept from one input for the
// next as a batch run keeps them from one picture for the next: set aside and filled anew
// for every input, they cost more than most inputs do.
class KeptWorkspace {
 public:
  explicit KeptWorkspace(ReductionWorkspace& in_use) : in_use_(in_use) { in_use_ = std::move(Kept()); }
  ~KeptWorkspace() { Kept() = std::move(in_use_); }
  KeptWorkspace(const KeptWorkspace&) = delete;
  KeptWorkspace& operator=(const KeptWorkspace&) = delete;

 private:
  static ReductionWorkspace& Kept() {
    static ReductionWorkspace kept;
    return kept;
  }
  ReductionWorkspace& in_use_;
};

// A file a library decodes whole, decoded as the reader's pass does it: the rows of a
// picture too large to keep are decoded one after the other, as the colour stage would
// ask for them. The colour stage itself is left out: it is not the reader, and the
// conversions target runs it. False for a file that is not decoded whole (a PCX of colour
// numbers).
bool DecodedWhole(Reading& context, const ReaderEntries& reader, DestinationKind destination) {
  if (reader.whole == nullptr) return false;
  WholePicture* whole = reader.whole(context, destination);
  if (whole == nullptr) return false;
  if (whole->rows != nullptr && whole->rows->Start()) {
    for (int row = 0; row < whole->height && whole->rows->Next() != nullptr; ++row) {
    }
  }
  return true;
}

// The reader's two passes on the source in `files`, as a batch run makes them.
void ReadBothPasses(MemoryFileSystem& files, const std::string& source, const char* keyword,
                    BatchAnswers& answers, int frame, DestinationKind destination) {
  SilentConsole console;
  Context context(console, files);
  const KeptWorkspace workspace(context.picture_memory.workspace);
  answers.read_without_msx_header = true;
  context.batch = &answers;
  context.source_frame = frame;
  PictureInfo picture;
  if (!ApplyTypeKeyword(keyword, picture)) std::abort();
  DescribeSource(source, keyword, picture);
  const ReaderEntries* reader = ReaderFor(picture.SourceKind);
  if (reader == nullptr) std::abort();
  PaletteTable palette{};
  try {
    context.input.Open(source);
    if (DecodedWhole(context, *reader, destination)) {
      context.input.Open(source);
      DecodedWhole(context, *reader, destination);
      return;
    }
    OutputSettings settings;
    context.input.Open(source);
    reader->scan(context, picture, palette, settings);
    if (picture.Columns < 1 || picture.Rows < 1) return;
    settings.FirstColumn = 1;
    settings.LastColumn = picture.Columns;
    settings.FirstRow = 1;
    settings.LastRow = picture.Rows;
    settings.DestinationKind = destination;
    DiscardingWriter writer;
    context.sink.Attach(settings, &writer);
    context.input.Open(source);
    reader->decode(context, picture, settings, palette);
  } catch (const ProgramEnd&) {
  }
}

}  // namespace

void FuzzReader(const uint8_t* data, size_t size, const char* keyword, int frame) {
  static const std::string source = "F";
  MemoryFileSystem files;
  files.Put(source, std::vector<uint8_t>(data, data + size));
  BatchAnswers answers;
  answers.source_palette_file = "";
  // Transparent pixels go onto the background: keeping them (for a sixel, a PNG) is the
  // colour stage's work, and the conversions target's.
  ReadBothPasses(files, source, keyword, answers, frame, DestinationKind::Pcx);
}

void FuzzReader(const std::string& source_name, const uint8_t* data, size_t size, const char* keyword,
                const std::vector<FuzzFile>& beside, int palette_bank, DestinationKind destination) {
  MemoryFileSystem files;
  files.Put(source_name, std::vector<uint8_t>(data, data + size));
  for (const FuzzFile& file : beside) files.Put(file.name, file.bytes);
  BatchAnswers answers;
  answers.palette_bank = palette_bank;
  ReadBothPasses(files, source_name, keyword, answers, 1, destination);
}

void FuzzProgram(const uint8_t* data, size_t size, const char* source_name, const char* keys) {
  MemoryFileSystem files;
  for (const auto& [name, bytes] : DriverFiles()) files.Put(name, bytes);
  files.Put(source_name, std::vector<uint8_t>(data, data + size));
  ScriptedConsole console(keys);
  Context context(console, files);
  try {
    RunProgram(context, {source_name});
  } catch (const ProgramEnd&) {
  }
  LeaveGraphicsMode(context);
  context.output.Discard();
}

void FuzzBatch(const uint8_t* data, size_t size, const char* source_name,
               std::initializer_list<std::initializer_list<const char*>> command_lines) {
  for (const auto& options : command_lines) {
    MemoryFileSystem files;
    files.Put(source_name, std::vector<uint8_t>(data, data + size));
    ScriptedConsole console("");
    Context context(console, files);
    std::vector<std::string> arguments(options.begin(), options.end());
    arguments.push_back(source_name);
    try {
      RunProgram(context, arguments);
    } catch (const ProgramEnd&) {
    }
    context.output.Discard();
  }
}

}  // namespace murv
