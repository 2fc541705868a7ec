#include "platform/jobs.h"

#include <sched.h>
#include <sys/prctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>

#include "platform/write_fully.h"

namespace murv {

namespace {

struct Child {
  pid_t pid = -1;
  int output = -1;  // what it wrote to standard output, held in memory
  int errors = -1;  // and to standard error
  bool done = false;
  int exit_code = 0;
};

// Copies what a child held, from the start, to the descriptor it was meant for.
void PassOn(int held, int to) {
  if (held < 0) return;
  std::array<char, 65536> block{};
  for (off_t offset = 0;;) {
    const ssize_t got = pread(held, block.data(), block.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    WriteFully(to, block.data(), static_cast<size_t>(got));
    offset += got;
  }
  close(held);
}

void CloseHeld(Child& child) {
  if (child.output >= 0) close(child.output);
  if (child.errors >= 0) close(child.errors);
  child.output = child.errors = -1;
}

// Starts the task in a child process; false when there is no child to be had.
bool Start(Child& child, size_t index, const std::function<int(size_t)>& task) {
  child.output = memfd_create("murv-output", MFD_CLOEXEC);
  child.errors = memfd_create("murv-errors", MFD_CLOEXEC);
  if (child.output < 0 || child.errors < 0) {
    CloseHeld(child);
    return false;
  }
  const pid_t parent = getpid();
  child.pid = fork();
  if (child.pid < 0) {
    CloseHeld(child);
    return false;
  }
  if (child.pid == 0) {
    // A run that is ended ends its conversions too, each removing its temporary files.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) raise(SIGTERM);
    dup2(child.output, STDOUT_FILENO);
    dup2(child.errors, STDERR_FILENO);
    // The child's way out: what the parent holds (buffers, its other children) is the
    // parent's to finish, so nothing of it may run here again, not even by an exception.
    int exit_code = 1;
    try {
      exit_code = task(index);
    } catch (...) {
    }
    _exit(exit_code);
  }
  return true;
}

}  // namespace

int ProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

std::vector<int> RunInChildren(size_t count, int jobs, const std::function<int(size_t)>& task, int stop_code) {
  std::vector<Child> children(count);
  std::vector<int> exit_codes(count, stop_code);
  size_t next_to_start = 0;
  size_t next_to_report = 0;
  int running = 0;
  bool stopped = false;
  while (next_to_report < count) {
    while (!stopped && running < jobs && next_to_start < count) {
      Child& child = children[next_to_start];
      if (Start(child, next_to_start, task)) {
        ++running;
      } else {
        // Its text goes straight out: first every task before it must be passed on.
        if (running > 0 || next_to_report < next_to_start) break;
        child.exit_code = task(next_to_start);
        child.done = true;
      }
      ++next_to_start;
    }
    // Pass on, in order, what the finished tasks at the front wrote.
    while (!stopped && next_to_report < next_to_start && children[next_to_report].done) {
      Child& child = children[next_to_report];
      PassOn(child.output, STDOUT_FILENO);
      PassOn(child.errors, STDERR_FILENO);
      child.output = child.errors = -1;
      exit_codes[next_to_report] = child.exit_code;
      if (child.exit_code == stop_code) stopped = true;
      ++next_to_report;
    }
    if (stopped && running == 0) break;
    if (running == 0) continue;
    int status = 0;
    const pid_t ended = waitpid(-1, &status, 0);
    if (ended < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (size_t index = next_to_report; index < next_to_start; ++index) {
      Child& child = children[index];
      if (child.pid != ended || child.done) continue;
      child.done = true;
      child.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
      --running;
      break;
    }
  }
  for (Child& child : children) CloseHeld(child);
  return exit_codes;
}

}  // namespace murv
