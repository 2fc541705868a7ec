// Wires the platform to the program and turns ProgramEnd into an exit code.
#include <malloc.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/context.h"
#include "driver/program.h"
#include "driver/terminal_image_coder.h"
#include "platform/program_end.h"
#include "platform/batch_console.h"
#include "platform/signals.h"
#include "platform/system_console.h"
#include "platform/terminal_presenter.h"
#include "screen/graphics_mode.h"

int main(int argc, char** argv) {
  // A run's stages hand on buffers of a few hundred kilobytes to each other. Kept in the
  // heap when freed, rather than given back to the system at once, they are the next
  // stage's buffers, on pages already touched: a page touched for the first time costs
  // several microseconds, more than the work of a small picture's row. Buffers of
  // megabytes still go back at once, so that a large picture's stages need no more.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 16 << 20);
  // Before anything is written: a signal then removes the temporary files it leaves.
  murv::InstallSignalHandlers();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  const murv::CommandLine line = murv::ParseCommandLine(arguments);
  if (!line.error.empty()) {
    const std::string message = murv::UsageMessage(line.error);
    ssize_t ignored = write(STDERR_FILENO, message.data(), message.size());
    (void)ignored;
    return 2;
  }
  murv::PosixFileSystem files;
  files.SetDurable(!line.no_sync);
  std::unique_ptr<murv::Console> system_console;
  if (line.mode == murv::RunMode::Batch) {
    const std::string& output_name = line.answers.output_name;
    const bool to_standard_output =
        output_name == "-" || (!output_name.empty() && files.StandardStream(output_name) == 1);
    system_console = murv::MakeBatchConsole(line.quiet, to_standard_output,
                                            line.destination->kind == murv::DestinationKind::Screen,
                                            line.jobs != 1);
  } else {
    system_console = murv::MakeSystemConsole();
  }
  murv::PresentingConsole console(*system_console);
  murv::Context context(console, files);
  context.environment = murv::Environment::Process();
  console.Attach(context.screen.graphics);
  // Graphics are shown only where a user can see them and answer: with stdin and stdout a
  // terminal. Otherwise the screen is emulated without a word on stdout.
  if (system_console->IsTerminal()) {
    context.screen.graphics.SetPresenter(murv::MakeTerminalPresenter(
        *system_console, murv::MakeTerminalImageCoder(*system_console), line.protocol));
  }
  int exit_code = 1;
  try {
    murv::RunProgram(context, line);
  } catch (const murv::ProgramEnd& end) {
    exit_code = end.exit_code;
  }
  try {
    murv::LeaveGraphicsMode(context);
  } catch (const murv::ProgramEnd&) {
    // The way out already taken stands.
  }
  context.output.Discard();
  console.FlushQuietly();
  return exit_code;
}
