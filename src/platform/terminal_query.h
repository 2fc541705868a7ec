// Asking the terminal what it shows: the queries of terminal_protocol.h written to the
// controlling terminal and its answers read back, inside tmux once to tmux and once through
// its passthrough to the terminal outside.
#pragma once

#include <optional>
#include <string>

#include "platform/terminal_protocol.h"

namespace murv {

struct TerminalAnswers {
  std::string own;                   // of the terminal written to (inside tmux, tmux's)
  std::optional<std::string> outer;  // inside tmux: the answers through the passthrough
};

// Nothing is asked when there is no controlling terminal; a terminal that does not answer
// is waited on for a second (half of that for the passthrough of a tmux that drops it).
// Inside tmux the terminal outside it is asked too, unless it is left out.
enum class OuterTerminal : uint8_t { Asked, Left };
TerminalAnswers AskTerminal(OuterTerminal outer = OuterTerminal::Asked);

// The route pictures take to this process's terminal, `forced` the protocol the user named.
// The terminal is asked once a run: its answers do not change while the program runs.
TerminalRoute TerminalRouteFor(std::optional<TerminalProtocol> forced);

// What the terminal written to says of itself (inside tmux: tmux, and only tmux is asked),
// asked once a run.
TerminalAbilities OwnTerminalAbilities();

// Inside tmux (TMUX is set).
bool InsideTmux();

}  // namespace murv
