// Conversions side by side: tasks run in child processes, each with its own files and
// temporary files, and what each writes to standard output and standard error is held and
// passed on in the order of the tasks, each task's text together.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace murv {

// The processors this process may run on (at least 1).
int ProcessorCount();

// Runs tasks 0 to count - 1, at most `jobs` at once, each in a child process: `task(index)`
// returns the child's exit code and must have flushed what it wrote. A task that cannot be
// given a process of its own runs in this one. Once a task returns `stop_code`, no further
// task starts and the text of those after it is dropped. Returns the exit codes in task
// order; those not run are `stop_code`.
std::vector<int> RunInChildren(size_t count, int jobs, const std::function<int(size_t)>& task, int stop_code);

}  // namespace murv
