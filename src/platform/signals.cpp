#include "platform/signals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <cstring>

#include "platform/console.h"

namespace murv {

namespace {

constexpr int TemporarySlots = 16;
constexpr size_t LongestTemporaryName = 4096;

// A slot is in use while its flag is set; the name is complete before the flag is set.
char temporary_names[TemporarySlots][LongestTemporaryName];
volatile sig_atomic_t temporary_in_use[TemporarySlots];

void (*volatile leave_terminal)() = nullptr;
void (*volatile back_to_terminal)() = nullptr;
volatile sig_atomic_t resumed = 0;
volatile sig_atomic_t resized = 0;

void RemoveTemporaries() {
  for (int slot = 0; slot < TemporarySlots; ++slot) {
    if (temporary_in_use[slot]) unlink(temporary_names[slot]);
  }
}

void Install(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait for a key returns, so that a resize or `fg` is seen at once.
  action.sa_flags = 0;
  sigaction(signal_number, &action, nullptr);
}

void OnEndingSignal(int signal_number) {
  RemoveTemporaries();
  if (auto leave = leave_terminal) leave();
  signal(signal_number, SIG_DFL);
  raise(signal_number);  // delivered when the handler returns: the program ends by it
}

void OnStop(int signal_number) {
  const int saved_errno = errno;
  if (auto leave = leave_terminal) leave();
  // Stop as the default action would; the process stands still inside raise.
  signal(signal_number, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signal_number);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(signal_number);
  Install(signal_number, OnStop);
  errno = saved_errno;
}

void OnContinue(int) {
  const int saved_errno = errno;
  if (auto back = back_to_terminal) back();
  resumed = 1;
  errno = saved_errno;
}

void OnResize(int) { resized = 1; }

}  // namespace

int RememberTemporary(const char* path) {
  const size_t length = std::strlen(path);
  if (length >= LongestTemporaryName) return -1;
  for (int slot = 0; slot < TemporarySlots; ++slot) {
    if (temporary_in_use[slot]) continue;
    std::memcpy(temporary_names[slot], path, length + 1);
    temporary_in_use[slot] = 1;
    return slot;
  }
  return -1;
}

void ForgetTemporary(int slot) {
  if (slot >= 0 && slot < TemporarySlots) temporary_in_use[slot] = 0;
}

void SetTerminalHooks(TerminalHooks hooks) {
  leave_terminal = hooks.leave;
  back_to_terminal = hooks.back;
}

void InstallSignalHandlers() {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT}) Install(signal_number, OnEndingSignal);
  signal(SIGPIPE, SIG_IGN);
  Install(SIGTSTP, OnStop);
  Install(SIGCONT, OnContinue);
  Install(SIGWINCH, OnResize);
}

namespace {

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, signal_number);
  return set;
}

}  // namespace

EndingSignalsHeld::EndingSignalsHeld() {
  const sigset_t set = EndingSignals();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

EndingSignalsHeld::~EndingSignalsHeld() {
  const sigset_t set = EndingSignals();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

bool TakeResumed() {
  if (!resumed) return false;
  resumed = 0;
  return true;
}

bool TakeResized() {
  if (!resized) return false;
  resized = 0;
  return true;
}

Console::TerminalEvents TakeTerminalEvents() {
  Console::TerminalEvents events;
  events.resumed = TakeResumed();
  events.resized = TakeResized();
  return events;
}

}  // namespace murv
