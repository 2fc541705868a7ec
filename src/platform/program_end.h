// Every way out of the program throws this; main catches it once and returns the code.
#pragma once

namespace murv {

struct ProgramEnd {
  int exit_code;
};

}  // namespace murv
