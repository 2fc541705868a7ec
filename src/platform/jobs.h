// Conversions side by side: tasks run in worker processes, each with its own files and
// temporary files, and what each task writes to standard output and standard error is held
// and passed on in the order of the tasks, each task's text together.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace murv {

// The processors this process may run on (at least 1).
int ProcessorCount();

// Runs tasks 0 to count - 1 in at most `jobs` worker processes, each taking the next task
// no one has taken yet as soon as it is done with one, so a slow task holds up no others.
// `task(index)` returns the task's exit code and must have flushed what it wrote. Tasks
// that no worker could take (there was no process to be had) run in this process. Once a
// task returns `stop_code`, no further task starts and the text of those after it is
// dropped. Returns the exit codes in task order; those not run are `stop_code`.
std::vector<int> RunInChildren(size_t count, int jobs, const std::function<int(size_t)>& task, int stop_code);

}  // namespace murv
