// Shared helpers for the tests: byte fixtures, an in-memory run of the program, and runs
// of the real murv binary.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "driver/context.h"
#include "platform/console.h"
#include "platform/files.h"

namespace murv::testing {

using Bytes = std::vector<uint8_t>;

// The lines every run starts with: the banner and what the adapter detection says.
std::string ExpectedBanner();

// Puts the repo's display driver files into `directory` ("" is the current directory).
void PutDriverFiles(MemoryFileSystem& files, const std::string& directory = "");

// The program run in memory with scripted keys. The driver files are in the current
// directory and the environment is empty, so the adapter is a plain VGA.
struct MemoryRun {
  MemoryFileSystem files;
  ScriptedConsole console;
  Context context{console, files};
  int exit_code = -1;

  explicit MemoryRun(std::string keys = {}) : console(std::move(keys)) { PutDriverFiles(files); }
  // Runs the main sequence with these command-line arguments; returns the exit code.
  int Run(const std::vector<std::string>& arguments);
  const std::string& Transcript() const { return console.Transcript(); }
};

// The real binary, in a fresh temporary directory.
struct BinaryRun {
  std::string directory;
  std::string stdout_text;
  std::string stderr_text;
  int exit_code = -1;
  long peak_memory_kb = 0;  // the most memory the process held at once (resident set)
};

// Makes a fresh temporary directory and returns its path.
std::string MakeTemporaryDirectory();
void WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// Runs murv with the arguments in `directory`, stdin from `keys`; extra environment
// settings as "NAME=value" replace those of the test's environment. PATH starts with the
// binary's directory (where the driver files are); SVGA, MURV_ADAPTER and MURV_SCREENSHOT
// are unset unless given.
BinaryRun RunMurv(const std::string& directory, const std::vector<std::string>& arguments,
                  const std::string& keys, const std::vector<std::string>& environment = {});

// The same for another copy of the binary.
BinaryRun RunMurvAt(const std::string& binary, const std::string& directory,
                    const std::vector<std::string>& arguments, const std::string& keys,
                    const std::vector<std::string>& environment = {});
// The same with standard input closed: a run that reads it gets nothing.
BinaryRun RunMurvWithoutInput(const std::string& directory, const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment = {});

// A murv binary started in `directory` as RunMurv starts it, with stdin (unless there is
// none), stdout and stderr as pipes held here, for tests that act while it runs.
struct MurvProcess {
  pid_t pid = -1;
  int input = -1;   // -1 when there is none or it is closed
  int output = -1;  // -1 once closed
  int errors = -1;
};
enum class Input { Pipe, None };
MurvProcess StartMurv(const std::string& directory, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment = {}, Input input = Input::Pipe,
                      const std::string& binary = MURV_BINARY);
void SendKeys(MurvProcess& process, const std::string& keys);
// Sends the keys, closes stdin, reads stdout and stderr to their end and waits for the exit.
BinaryRun FinishMurv(MurvProcess& process, const std::string& keys = {});

// Runs a shell command; returns its exit code. Output goes to `output` when given.
int RunShell(const std::string& command, std::string* output = nullptr);
// Whether a peer tool is on PATH.
bool HaveTool(const std::string& name);

// The folder of real sample pictures (MURV_SAMPLES, else ../shared/samples beside the
// repository), or "" when it is absent.
std::string SamplesDirectory();

// Writes "\r" as "<CR>" and other control bytes as "<NN>", so that transcripts compare
// readably.
std::string Visible(const std::string& text);

}  // namespace murv::testing
