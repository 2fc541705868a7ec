#include "fuzz_support.h"

#include <string>
#include <vector>

#include "driver/context.h"
#include "driver/program.h"
#include "driver/program_end.h"
#include "platform/console.h"
#include "platform/files.h"
#include "screen/graphics_mode.h"

namespace murv {

void FuzzProgram(const uint8_t* data, size_t size, const char* source_name, const char* keys) {
  MemoryFileSystem files;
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

}  // namespace murv
