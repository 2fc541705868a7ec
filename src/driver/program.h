#pragma once

#include <string>
#include <vector>

namespace murv {

struct Context;

// The main sequence: banner, adapter detection, source selection, analysis pass and the
// output loop. Ends only by throwing ProgramEnd.
[[noreturn]] void RunProgram(Context& context, const std::vector<std::string>& arguments);

}  // namespace murv
