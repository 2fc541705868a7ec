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

// What the workers share, in memory all of them see: the next task to take, whether to stop
// taking, and the task each one has under way (its number + 1, 0 for none), so that the
// task of a worker that dies is known.
class Board {
 public:
  explicit Board(void* shared) : counters_(static_cast<std::atomic<uint64_t>*>(shared)) {}
  static size_t Size(size_t workers) { return (workers + 2) * sizeof(std::atomic<uint64_t>); }
  void Clear(size_t workers) {
    for (size_t index = 0; index < workers + 2; ++index) new (&counters_[index]) std::atomic<uint64_t>(0);
  }
  std::atomic<uint64_t>& Next() { return counters_[0]; }
  std::atomic<uint64_t>& Stop() { return counters_[1]; }
  std::atomic<uint64_t>& UnderWay(size_t worker) { return counters_[2 + worker]; }

 private:
  std::atomic<uint64_t>* counters_;
};

// A worker's word after each task, through a pipe: small enough to arrive whole.
struct Report {
  uint32_t task = 0;
  int32_t exit_code = 0;
  uint32_t worker = 0;
  uint32_t unused = 0;
  uint64_t output_end = 0;  // where the task's text ends in what the worker's output holds
  uint64_t errors_end = 0;
};
static_assert(sizeof(Report) <= PIPE_BUF, "a report must reach the parent in one piece");

struct Worker {
  pid_t pid = -1;
  int output = -1;  // what it wrote to standard output, held in memory
  int errors = -1;  // and to standard error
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
    const ssize_t got = pread(held, block.data(), static_cast<size_t>(std::min<uint64_t>(block.size(), end - offset)),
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

// The worker's life: tasks one after the other, as long as there are any to take.
[[noreturn]] void Work(Board& board, uint32_t number, size_t count, int reports, const std::function<int(size_t)>& task,
                       int stop_code) {
  for (;;) {
    if (board.Stop().load() != 0) break;
    const uint64_t index = board.Next().fetch_add(1);
    if (index >= count) break;
    board.UnderWay(number).store(index + 1);
    Report report;
    report.task = static_cast<uint32_t>(index);
    report.worker = number;
    bool thrown = false;
    try {
      report.exit_code = task(index);
    } catch (...) {
      // What this process holds may be half-done: it takes no further task.
      report.exit_code = 1;
      thrown = true;
    }
    report.output_end = Position(STDOUT_FILENO);
    report.errors_end = Position(STDERR_FILENO);
    if (report.exit_code == stop_code) board.Stop().store(1);
    if (!WriteFully(reports, &report, sizeof report)) _exit(1);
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
bool Start(Worker& worker, Board& board, uint32_t number, size_t count, const int reports[2],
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
    close(reports[0]);
    dup2(worker.output, STDOUT_FILENO);
    dup2(worker.errors, STDERR_FILENO);
    // What the parent holds (buffers, its other workers) is the parent's to finish: the
    // worker never returns into its code, not even by an exception.
    Work(board, number, count, reports[1], task, stop_code);
  }
  return true;
}

bool ReadReport(int from, Report& report) {
  auto* bytes = reinterpret_cast<uint8_t*>(&report);
  size_t have = 0;
  while (have < sizeof report) {
    const ssize_t got = read(from, bytes + have, sizeof report - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    have += static_cast<size_t>(got);
  }
  return true;
}

// The workers side by side, and what they report passed on in task order.
class Pool {
 public:
  Pool(size_t count, int stop_code, Board& board)
      : count_(count), stop_code_(stop_code), board_(board), held_(count), exit_codes_(count, stop_code) {}

  void Take(const Report& report) {
    if (report.task >= count_ || report.worker >= workers.size()) return;
    Worker& worker = workers[report.worker];
    Held& held = held_[report.task];
    held = {true, report.exit_code, static_cast<int>(report.worker), worker.output_reported, report.output_end,
            worker.errors_reported, report.errors_end};
    worker.output_reported = report.output_end;
    worker.errors_reported = report.errors_end;
    if (report.exit_code == stop_code_) board_.Stop().store(1);
    PassOnReady();
  }

  // Once every worker has ended: the task a worker had under way when it died failed,
  // with what it had written.
  void Reap() {
    for (size_t number = 0; number < workers.size(); ++number) {
      Worker& worker = workers[number];
      int status = 0;
      while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
      }
      const uint64_t under_way = board_.UnderWay(number).load();
      if (under_way == 0 || under_way > count_ || held_[under_way - 1].done) continue;
      held_[under_way - 1] = {true, 1, static_cast<int>(number), worker.output_reported, HeldSize(worker.output),
                              worker.errors_reported, HeldSize(worker.errors)};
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

std::vector<int> RunInChildren(size_t count, int jobs, const std::function<int(size_t)>& task, int stop_code) {
  const size_t wanted = std::min(count, static_cast<size_t>(std::max(1, jobs)));
  const size_t board_size = Board::Size(wanted);
  void* shared = mmap(nullptr, board_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  int reports[2] = {-1, -1};
  if (count == 0 || shared == MAP_FAILED || pipe2(reports, O_CLOEXEC) != 0) {
    if (shared != MAP_FAILED) munmap(shared, board_size);
    std::vector<int> exit_codes(count, stop_code);
    for (size_t index = 0; index < count; ++index) {
      exit_codes[index] = task(index);
      if (exit_codes[index] == stop_code) break;
    }
    return exit_codes;
  }
  Board board(shared);
  board.Clear(wanted);
  Pool pool(count, stop_code, board);
  pool.workers.resize(wanted);
  size_t started = 0;
  while (started < wanted &&
         Start(pool.workers[started], board, static_cast<uint32_t>(started), count, reports, task, stop_code)) {
    ++started;
  }
  pool.workers.resize(started);
  close(reports[1]);
  Report report;
  // The pipe ends when the last worker has ended.
  while (started > 0 && ReadReport(reports[0], report)) pool.Take(report);
  close(reports[0]);
  pool.Reap();
  pool.RunTheRest(task);
  std::vector<int> exit_codes = pool.ExitCodes();
  munmap(shared, board_size);
  return exit_codes;
}

}  // namespace murv
