#include "test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "driver/program.h"
#include "platform/program_end.h"
#include "screen/graphics_mode.h"

extern char** environ;

namespace murv::testing {

std::string ExpectedBanner() {
  return "MURV toon en converteer PCX, sixel and MSX plaatjes\n"
         "V2.1\n"
         " (type MURV HELP voor meer informatie\n"
         "\n"
         "Grafische kaart gevonden VGA in 320x200 256 kleuren en 640x480 16 kleuren\n"
         "\n";
}

void PutDriverFiles(MemoryFileSystem& files, const std::string& directory) {
  for (const char* name : {"CGA.BGI", "EGAVGA.BGI", "HERC.BGI", "VGA256.BGI", "SVGA256.BGI"}) {
    files.Put(directory + name, ReadFile(std::string(MURV_SOURCE_DIR) + "/drivers/" + name));
  }
}

int MemoryRun::Run(const std::vector<std::string>& arguments) {
  try {
    RunProgram(context, arguments);
  } catch (const ProgramEnd& end) {
    exit_code = end.exit_code;
  }
  LeaveGraphicsMode(context);
  context.output.Discard();
  return exit_code;
}

std::string MakeTemporaryDirectory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/murv-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0;
}

namespace {

std::string ReadAll(int descriptor) {
  std::string text;
  std::array<char, 65536> buffer{};
  for (;;) {
    ssize_t got = read(descriptor, buffer.data(), buffer.size());
    if (got <= 0) break;
    text.append(buffer.data(), static_cast<size_t>(got));
  }
  close(descriptor);
  return text;
}

}  // namespace

MurvProcess StartMurv(const std::string& directory, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment, Input input, const std::string& binary) {
  // A run that ends before it has read all its answers closes its end of the pipe: the
  // writing of the rest must fail, not kill the test.
  signal(SIGPIPE, SIG_IGN);
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) std::abort();

  std::vector<std::string> argument_texts = {binary};
  argument_texts.insert(argument_texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : argument_texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  // The test's own environment, without the screen settings a developer may have, and with
  // the binary's directory first on PATH so that murv finds its driver files; then the
  // settings the test asks for.
  std::vector<std::string> environment_texts;
  auto is_named = [](const std::string& entry, const std::string& name) { return entry.rfind(name + "=", 0) == 0; };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    if (is_named(text, "SVGA") || is_named(text, "MURV_ADAPTER") || is_named(text, "MURV_SCREENSHOT")) continue;
    if (is_named(text, "PATH")) text = "PATH=" + std::string(MURV_BINARY_DIR) + ":" + text.substr(5);
    environment_texts.push_back(text);
  }
  for (const std::string& setting : environment) {
    const std::string name = setting.substr(0, setting.find('='));
    std::erase_if(environment_texts, [&](const std::string& entry) { return is_named(entry, name); });
    environment_texts.push_back(setting);
  }
  std::vector<char*> envp;
  for (std::string& text : environment_texts) envp.push_back(text.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input == Input::Pipe) {
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  } else {
    posix_spawn_file_actions_addclose(&actions, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  for (int descriptor : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
    posix_spawn_file_actions_addclose(&actions, descriptor);
  }
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  // murv itself starts with the signals' usual effects, not the test's.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t default_signals;
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &default_signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  MurvProcess process;
  if (posix_spawn(&process.pid, binary.c_str(), &actions, &attributes, argv.data(), envp.data()) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  process.input = in_pipe[1];
  if (input == Input::None) {
    close(process.input);
    process.input = -1;
  }
  process.output = out_pipe[0];
  process.errors = err_pipe[0];
  return process;
}

void SendKeys(MurvProcess& process, const std::string& keys) {
  size_t written = 0;
  while (process.input >= 0 && written < keys.size()) {
    ssize_t count = write(process.input, keys.data() + written, keys.size() - written);
    if (count <= 0) break;
    written += static_cast<size_t>(count);
  }
}

BinaryRun FinishMurv(MurvProcess& process, const std::string& keys) {
  BinaryRun run;
  std::thread feeder([&] {
    SendKeys(process, keys);
    if (process.input >= 0) close(process.input);
    process.input = -1;
  });
  std::string error_text;
  std::thread error_reader([&] { error_text = ReadAll(process.errors); });
  run.stdout_text = process.output >= 0 ? ReadAll(process.output) : "";
  error_reader.join();
  feeder.join();
  int status = 0;
  struct rusage usage {};
  wait4(process.pid, &status, 0, &usage);
  run.peak_memory_kb = usage.ru_maxrss;
  run.stderr_text = error_text;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

BinaryRun RunMurv(const std::string& directory, const std::vector<std::string>& arguments,
                  const std::string& keys, const std::vector<std::string>& environment) {
  MurvProcess process = StartMurv(directory, arguments, environment);
  BinaryRun run = FinishMurv(process, keys);
  run.directory = directory;
  return run;
}

BinaryRun RunMurvAt(const std::string& binary, const std::string& directory,
                    const std::vector<std::string>& arguments, const std::string& keys,
                    const std::vector<std::string>& environment) {
  MurvProcess process = StartMurv(directory, arguments, environment, Input::Pipe, binary);
  BinaryRun run = FinishMurv(process, keys);
  run.directory = directory;
  return run;
}

BinaryRun RunMurvWithoutInput(const std::string& directory, const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment) {
  MurvProcess process = StartMurv(directory, arguments, environment, Input::None);
  BinaryRun run = FinishMurv(process);
  run.directory = directory;
  return run;
}

int RunShell(const std::string& command, std::string* output) {
  std::string full = "(" + command + ") 2>&1";
  FILE* pipe_stream = popen(full.c_str(), "r");
  if (pipe_stream == nullptr) return -1;
  std::string text;
  std::array<char, 4096> buffer{};
  size_t got = 0;
  while ((got = fread(buffer.data(), 1, buffer.size(), pipe_stream)) > 0) text.append(buffer.data(), got);
  int status = pclose(pipe_stream);
  if (output != nullptr) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveTool(const std::string& name) {
  return RunShell("command -v " + name + " >/dev/null") == 0;
}

std::string SamplesDirectory() {
  const char* chosen = std::getenv("MURV_SAMPLES");
  std::string path = chosen != nullptr ? chosen : std::string(MURV_SOURCE_DIR) + "/../shared/samples";
  return FileExists(path) ? path : "";
}

std::string Visible(const std::string& text) {
  std::string shown;
  for (unsigned char character : text) {
    if (character == '\r') {
      shown += "<CR>";
    } else if (character == '\n' || (character >= 32 && character < 127)) {
      shown += static_cast<char>(character);
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "<%02X>", character);
      shown += code;
    }
  }
  return shown;
}

}  // namespace murv::testing
