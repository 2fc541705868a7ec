#include "console/errors.h"

#include <gtest/gtest.h>

#include "platform/program_end.h"
#include "test_support.h"

namespace murv {
namespace {

struct ErrorRun {
  MemoryFileSystem files;
  ScriptedConsole console;
  Context context{console, files};
  int closed_graphics = 0;

  void StartGraphics() {
    context.screen.graphics_active = true;
    context.screen.close_graphics = [this] {
      ++closed_graphics;
      console.Write("[text screen]");
    };
  }
  // Reports and returns the exit code, or -1 when the program goes on.
  int Report(int code, Severity severity, DestinationKind destination) {
    try {
      ReportError(context, static_cast<ErrorCode>(code), severity, destination);
    } catch (const ProgramEnd& end) {
      return end.exit_code;
    }
    return -1;
  }
};

TEST(ReportError, FatalErrorPrintsMessageAndStops) {
  ErrorRun run;
  EXPECT_EQ(run.Report(14, Severity::Fatal, DestinationKind::Pcx), 1);
  EXPECT_EQ(run.console.Transcript(), "Plaatje te breed, max = 1024\n\nGestopt\n");
}

TEST(ReportError, TheTwelfthErrorOfAConversionStops) {
  ErrorRun run;
  for (int error = 1; error <= 11; ++error) {
    ASSERT_EQ(run.Report(7, Severity::NotFatal, DestinationKind::Pcx), -1) << error;
  }
  EXPECT_EQ(run.Report(7, Severity::NotFatal, DestinationKind::Pcx), 1);
  std::string expected;
  for (int error = 1; error <= 12; ++error) expected += "Invalid color sequence\n";
  EXPECT_EQ(run.console.Transcript(), expected + "\nGestopt\n");
}

TEST(ReportError, CounterStartsAfreshForEachConversion) {
  ErrorRun run;
  for (int conversion = 0; conversion < 2; ++conversion) {
    run.context.error_count = 0;  // as opening a writer does
    for (int error = 1; error <= 11; ++error) {
      ASSERT_EQ(run.Report(6, Severity::NotFatal, DestinationKind::Sixel), -1);
    }
  }
}

TEST(ReportError, CodesWithoutMessagePrintNothingButCount) {
  ErrorRun run;
  EXPECT_EQ(run.Report(11, Severity::NotFatal, DestinationKind::Pcx), -1);
  EXPECT_EQ(run.console.Transcript(), "");
  EXPECT_EQ(run.context.error_count, 1);
  EXPECT_EQ(run.Report(11, Severity::Fatal, DestinationKind::Pcx), 1);
  EXPECT_EQ(run.console.Transcript(), "\nGestopt\n");
}

TEST(ReportError, OnTheScreenNonFatalErrorsAreSilentUntilTheTwelfth) {
  ErrorRun run;
  run.StartGraphics();
  for (int error = 1; error <= 11; ++error) {
    ASSERT_EQ(run.Report(7, Severity::NotFatal, DestinationKind::Screen), -1);
  }
  EXPECT_EQ(run.console.Transcript(), "");
  EXPECT_EQ(run.Report(7, Severity::NotFatal, DestinationKind::Screen), 1);
  EXPECT_EQ(run.console.Transcript(), "[text screen]\nGestopt\n");
  EXPECT_EQ(run.closed_graphics, 1);
}

TEST(ReportError, AFatalErrorOnTheScreenLeavesGraphicsBeforeItsMessage) {
  ErrorRun run;
  run.StartGraphics();
  EXPECT_EQ(run.Report(9, Severity::Fatal, DestinationKind::Screen), 1);
  EXPECT_EQ(run.console.Transcript(), "[text screen]Deze PCX versie wordt niet ondersteund\n\nGestopt\n");
}

}  // namespace
}  // namespace murv
