#pragma once

#include <string>
#include <vector>

namespace murv {

struct Context;
struct CommandLine;

// The main sequence: banner, adapter detection, source selection, analysis pass and the
// output loop; with a destination on the command line, each source once without a
// question. Ends only by throwing ProgramEnd: in batch mode with 0 when every source was
// converted, 1 when one failed, 2 for a command line the dialogs would refuse.
[[noreturn]] void RunProgram(Context& context, const CommandLine& line);
// The same for the arguments as given (without the program name).
[[noreturn]] void RunProgram(Context& context, const std::vector<std::string>& arguments);

}  // namespace murv
