#include "platform/jobs.h"

#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <new>

#include "platform/write_fully.h"

namespace murv {

namespace {

static_assert(std::atomic<uint64_t>::is_always_lock_free, "the workers share counters in memory");

// What a worker leaves for each task it has done, in memory the parent sees: its exit code
// and where its text ends in what the worker's output holds. `done` is set last.
struct Slot {
  std::atomic<uint32_t> done;
  int32_t exit_code;
  uint32_t worker;
  uint32_t unused;
  uint64_t output_end;
  uint64_t errors_end;
};

// What the workers share, in memory all of them see: the next task to take, whether to stop
// taking, the task the parent waits for (its number + 1, 0 for none), the task each worker
// has under way (its number + 1, 0 for none: the task of a worker that dies is known), and
// a slot for each task. Each counter has a cache line of its own, so that a worker's stores
// do not slow the others down.
class Board {
 public:
  static constexpr size_t Line = 64;
  Board(void* shared, size_t workers) : bytes_(static_cast<uint8_t*>(shared)), workers_(workers) {}
  static size_t Size(size_t workers, size_t tasks) {
    return (3 + workers) * Line + tasks * sizeof(Slot);
  }
  void Clear(size_t tasks) {
    for (size_t index = 0; index < 3 + workers_; ++index)
      new (bytes_ + index * Line) std::atomic<uint64_t>(0);
    for (size_t task = 0; task < tasks; ++task) new (&At(task)) Slot{{0}, 0, 0, 0, 0, 0};
  }
  std::atomic<uint64_t>& Next() { return Counter(0); }
  std::atomic<uint64_t>& Stop() { return Counter(1); }
  std::atomic<uint64_t>& Waiting() { return Counter(2); }
  std::atomic<uint64_t>& UnderWay(size_t worker) { return Counter(3 + worker); }
  Slot& At(size_t task) { return reinterpret_cast<Slot*>(bytes_ + (3 + workers_) * Line)[task]; }

 private:
  std::atomic<uint64_t>& Counter(size_t index) {
    return *std::launder(reinterpret_cast<std::atomic<uint64_t>*>(bytes_ + index * Line));
  }
  uint8_t* bytes_;
  size_t workers_;
};

struct Worker {
  pid_t pid = -1;
  int output = -1;               // what it wrote to standard output, held in memory
  int errors = -1;               // and to standard error
  uint64_t output_reported = 0;  // the end of the text of its last task reported
  uint64_t errors_reported = 0;
};

// A task's text: which worker holds it, and where.
struct Held {
  bool done = false;
  int exit_code = 0;
  int worker = -1;
  uint64_t output_begin = 0, output_end = 0;
  uint64_t errors_begin = 0, errors_end = 0;
};

// Copies the part [begin, end) of what a worker held to the descriptor it was meant for.
void PassOn(int held, uint64_t begin, uint64_t end, int to) {
  if (held < 0) return;
  std::array<char, 65536> block{};
  for (uint64_t offset = begin; offset < end;) {
    const ssize_t got = pread(held, block.data(),
                              static_cast<size_t>(std::min<uint64_t>(block.size(), end - offset)),
                              static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    WriteFully(to, block.data(), static_cast<size_t>(got));
    offset += static_cast<uint64_t>(got);
  }
}

uint64_t Position(int descriptor) {
  const off_t position = lseek(descriptor, 0, SEEK_CUR);
  return position < 0 ? 0 : static_cast<uint64_t>(position);
}

uint64_t HeldSize(int descriptor) {
  struct stat status {};
  return fstat(descriptor, &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
}

// The worker's life: tasks one after the other, as long as there are any to take. The
// parent is woken (a byte through the pipe) only when it waits for the task just done.
[[noreturn]] void Work(Board& board, uint32_t number, size_t count, int wake,
                       const std::function<int(size_t)>& task, int stop_code) {
  for (;;) {
    if (board.Stop().load() != 0) break;
    const uint64_t index = board.Next().fetch_add(1);
    if (index >= count) break;
    board.UnderWay(number).store(index + 1);
    int exit_code = 1;
    bool thrown = false;
    try {
      exit_code = task(index);
    } catch (...) {
      // What this process holds may be half-done: it takes no further task.
      thrown = true;
    }
    Slot& slot = board.At(index);
    slot.exit_code = exit_code;
    slot.worker = number;
    slot.output_end = Position(STDOUT_FILENO);
    slot.errors_end = Position(STDERR_FILENO);
    if (exit_code == stop_code) board.Stop().store(1);
    // The slot is done before the parent's wait is looked at, and the parent says what it
    // waits for before it looks at the slot: one of the two sees the other.
    slot.done.store(1);
    if (board.Waiting().load() == index + 1) {
      const uint8_t byte = 1;
      if (!WriteFully(wake, &byte, 1)) _exit(1);
    }
    board.UnderWay(number).store(0);
    if (thrown) _exit(1);
  }
  _exit(0);
}

void CloseHeld(Worker& worker) {
  if (worker.output >= 0) close(worker.output);
  if (worker.errors >= 0) close(worker.errors);
  worker.output = worker.errors = -1;
}

// Starts worker `number`; false when there is no process to be had.
bool Start(Worker& worker, Board& board, uint32_t number, size_t count, const int wake[2],
           const std::function<int(size_t)>& task, int stop_code) {
  worker.output = memfd_create("murv-output", MFD_CLOEXEC);
  worker.errors = memfd_create("murv-errors", MFD_CLOEXEC);
  if (worker.output < 0 || worker.errors < 0) {
    CloseHeld(worker);
    return false;
  }
  const pid_t parent = getpid();
  worker.pid = fork();
  if (worker.pid < 0) {
    CloseHeld(worker);
    return false;
  }
  if (worker.pid == 0) {
    // A run that is ended ends its conversions too, each removing its temporary files.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) raise(SIGTERM);
    close(wake[0]);
    dup2(worker.output, STDOUT_FILENO);
    dup2(worker.errors, STDERR_FILENO);
    // What the parent holds (buffers, its other workers) is the parent's to finish: the
    // worker never returns into its code, not even by an exception.
    Work(board, number, count, wake[1], task, stop_code);
  }
  return true;
}

// The workers side by side, and what they report passed on in task order.
class Pool {
 public:
  Pool(size_t count, int stop_code, Board& board)
      : count_(count),
        stop_code_(stop_code),
        board_(board),
        held_(count),
        exit_codes_(count, stop_code) {}

  // Passes the text of each task on, in task order, once it is done. The parent waits (for a
  // byte through the pipe) for the last task not yet done among the next few in order, so
  // it is woken once for several tasks, not once for each. Returns once the last worker has
  // ended, which ends the pipe.
  void Follow(int wake) {
    const size_t ahead = 2 * workers.size();
    for (;;) {
      while (!stopped_ && next_to_report_ < count_ && Collect(next_to_report_)) PassOnReady();
      const bool waiting = !stopped_ && next_to_report_ < count_;
      size_t awaited = next_to_report_;
      for (size_t index = std::min(count_, next_to_report_ + ahead);
           waiting && index-- > next_to_report_;) {
        if (board_.At(index).done.load() == 0) {
          awaited = index;
          break;
        }
      }
      board_.Waiting().store(waiting ? awaited + 1 : 0);
      if (waiting && board_.At(awaited).done.load() != 0) continue;
      uint8_t bytes[64];
      const ssize_t got = read(wake, bytes, sizeof bytes);
      if (got == 0 || (got < 0 && errno != EINTR)) return;
    }
  }

  // Once every worker has ended: the task a worker had under way when it died failed,
  // with what it had written.
  void Reap() {
    // A worker's tasks are done in the order of their numbers: taken in that order, each
    // starts where the one before it ended.
    for (size_t index = next_to_report_; index < count_; ++index) Collect(index);
    for (size_t number = 0; number < workers.size(); ++number) {
      Worker& worker = workers[number];
      int status = 0;
      while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
      }
      const uint64_t under_way = board_.UnderWay(number).load();
      if (under_way == 0 || under_way > count_ || held_[under_way - 1].done) continue;
      held_[under_way - 1] = {true,
                              1,
                              static_cast<int>(number),
                              worker.output_reported,
                              HeldSize(worker.output),
                              worker.errors_reported,
                              HeldSize(worker.errors)};
    }
    // A task taken by a worker that died before it could say so.
    const size_t taken = static_cast<size_t>(std::min<uint64_t>(board_.Next().load(), count_));
    for (size_t index = 0; index < taken; ++index) {
      if (!held_[index].done) held_[index] = {true, 1};
    }
    PassOnReady();
  }

  // The tasks no worker took run here, after the text of all before them.
  void RunTheRest(const std::function<int(size_t)>& task) {
    for (size_t index = next_to_report_; index < count_ && !stopped_; ++index) {
      exit_codes_[index] = task(index);
      if (exit_codes_[index] == stop_code_) stopped_ = true;
    }
  }

  std::vector<int> ExitCodes() {
    for (Worker& worker : workers) CloseHeld(worker);
    return exit_codes_;
  }

  std::vector<Worker> workers;

 private:
  // The task's slot, once it is done, as the text it left: false while it is not done.
  bool Collect(size_t index) {
    Held& held = held_[index];
    if (held.done) return true;
    Slot& slot = board_.At(index);
    if (slot.done.load() == 0 || slot.worker >= workers.size()) return false;
    Worker& worker = workers[slot.worker];
    held = {true,
            slot.exit_code,
            static_cast<int>(slot.worker),
            worker.output_reported,
            slot.output_end,
            worker.errors_reported,
            slot.errors_end};
    worker.output_reported = slot.output_end;
    worker.errors_reported = slot.errors_end;
    if (slot.exit_code == stop_code_) board_.Stop().store(1);
    return true;
  }

  void PassOnReady() {
    while (!stopped_ && next_to_report_ < count_ && held_[next_to_report_].done) {
      const Held& held = held_[next_to_report_];
      if (held.worker >= 0) {
        const Worker& worker = workers[static_cast<size_t>(held.worker)];
        PassOn(worker.output, held.output_begin, held.output_end, STDOUT_FILENO);
        PassOn(worker.errors, held.errors_begin, held.errors_end, STDERR_FILENO);
      }
      exit_codes_[next_to_report_] = held.exit_code;
      if (held.exit_code == stop_code_) stopped_ = true;
      ++next_to_report_;
    }
  }

  size_t count_;
  int stop_code_;
  Board& board_;
  std::vector<Held> held_;
  std::vector<int> exit_codes_;
  size_t next_to_report_ = 0;
  bool stopped_ = false;
};

}  // namespace

int ProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

std::vector<int> RunInChildren(size_t count, int jobs, const std::function<int(size_t)>& task,
                               int stop_code) {
  const size_t wanted = std::min(count, static_cast<size_t>(std::max(1, jobs)));
  const size_t board_size = Board::Size(wanted, count);
  void* shared =
      mmap(nullptr, board_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  int wake[2] = {-1, -1};
  if (count == 0 || shared == MAP_FAILED || pipe2(wake, O_CLOEXEC) != 0) {
    if (shared != MAP_FAILED) munmap(shared, board_size);
    std::vector<int> exit_codes(count, stop_code);
    for (size_t index = 0; index < count; ++index) {
      exit_codes[index] = task(index);
      if (exit_codes[index] == stop_code) break;
    }
    return exit_codes;
  }
  Board board(shared, wanted);
  board.Clear(count);
  Pool pool(count, stop_code, board);
  pool.workers.resize(wanted);
  size_t started = 0;
  while (started < wanted && Start(pool.workers[started], board, static_cast<uint32_t>(started),
                                   count, wake, task, stop_code)) {
    ++started;
  }
  pool.workers.resize(started);
  close(wake[1]);
  if (started > 0) pool.Follow(wake[0]);
  close(wake[0]);
  pool.Reap();
  pool.RunTheRest(task);
  std::vector<int> exit_codes = pool.ExitCodes();
  munmap(shared, board_size);
  return exit_codes;
}

}  // namespace murv
