#include "platform/jobs.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

namespace murv {
namespace {

// What the tasks write to standard output, caught while they run.
class CaughtOutput {
 public:
  CaughtOutput() : held_(memfd_create("caught", 0)), saved_(dup(STDOUT_FILENO)) {
    fflush(stdout);
    dup2(held_, STDOUT_FILENO);
  }
  ~CaughtOutput() { Restore(); }
  std::string Text() {
    Restore();
    std::string text(static_cast<size_t>(lseek(held_, 0, SEEK_END)), '\0');
    if (!text.empty() && pread(held_, text.data(), text.size(), 0) < 0) text.clear();
    return text;
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    saved_ = -1;
  }
  int held_;
  int saved_;
};

void Say(const std::string& text) {
  ASSERT_EQ(write(STDOUT_FILENO, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

TEST(Jobs, EachTasksTextComesWholeAndInOrderAndAWorkerThatDiesFailsOnlyItsTask) {
  // Tasks of very different lengths, so that they are done out of order; task 7's worker
  // is killed halfway through it.
  constexpr size_t Count = 60;
  CaughtOutput caught;
  const std::vector<int> exit_codes = RunInChildren(
      Count, 5,
      [](size_t index) {
        Say("task " + std::to_string(index) + " begins\n");
        if (index % 7 == 3) usleep(3000);
        if (index == 7) {
          Say("dying\n");
          raise(SIGKILL);
        }
        Say("task " + std::to_string(index) + " ends\n");
        return index % 4 == 1 ? 1 : 0;
      },
      2);
  std::string expected;
  for (size_t index = 0; index < Count; ++index) {
    expected += "task " + std::to_string(index) + " begins\n";
    expected += index == 7 ? "dying\n" : "task " + std::to_string(index) + " ends\n";
    EXPECT_EQ(exit_codes[index], index == 7 || index % 4 == 1 ? 1 : 0) << index;
  }
  EXPECT_EQ(caught.Text(), expected);
}

TEST(Jobs, ATaskThatStopsTheRunDropsTheTextOfThoseAfterIt) {
  CaughtOutput caught;
  const std::vector<int> exit_codes = RunInChildren(
      30, 4,
      [](size_t index) {
        Say(std::to_string(index) + "\n");
        return index == 12 ? 2 : 0;
      },
      2);
  std::string expected;
  for (size_t index = 0; index <= 12; ++index) expected += std::to_string(index) + "\n";
  EXPECT_EQ(caught.Text(), expected);
  for (size_t index = 0; index < 30; ++index)
    EXPECT_EQ(exit_codes[index], index < 12 ? 0 : 2) << index;
}

}  // namespace
}  // namespace murv
