// Signals: every way out of the program but SIGKILL removes the temporary files of output
// not yet in place and restores the terminal; Ctrl-Z stops with the terminal as the shell
// wants it and `fg` brings raw mode back; a resize or a resumption is noted for the
// console to redraw. The handlers may only do async-signal-safe work, so the temporary
// files' names wait in a fixed table.
#pragma once

namespace murv {

// Keeps the name of a temporary file for removal when a signal ends the program; returns
// its slot, or -1 when the table is full or the name too long (it is then removed only on
// the ordinary ways out).
int RememberTemporary(const char* path);
// The temporary file has been renamed or removed.
void ForgetTemporary(int slot);

// Called from the handlers, so async-signal-safe: `leave` puts the terminal back as the
// shell wants it (cooked mode, the text screen), `back` takes it again after a stop.
struct TerminalHooks {
  void (*leave)() = nullptr;
  void (*back)() = nullptr;
};
void SetTerminalHooks(TerminalHooks hooks);

// SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGABRT remove the temporary files and end the
// program by the same signal; SIGPIPE is ignored (a write to a closed pipe fails with EPIPE
// instead); SIGTSTP, SIGCONT and SIGWINCH are handled as described above.
void InstallSignalHandlers();

// While one lives, the signals that end the program wait: the files of one conversion are
// put in place all together or not at all.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
};

// Whether the program was continued after a stop, or the terminal resized, since the last
// call. Each event is taken once.
bool TakeResumed();
bool TakeResized();

}  // namespace murv
