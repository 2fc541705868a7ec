#include "fuzz_support.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/context.h"
#include "driver/program.h"
#include "driver/program_end.h"
#include "platform/console.h"
#include "platform/files.h"
#include "screen/graphics_mode.h"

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

}  // namespace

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
