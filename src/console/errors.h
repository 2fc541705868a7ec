// The one place where readers report bad input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "picture/error_codes.h"
#include "picture/picture_records.h"
#include "platform/console.h"

namespace murv {

struct Diagnostics;
enum class Severity { NotFatal, Fatal };

// Prints the message, counts the error and ends the program (exit code 1) when the error
// is fatal or the counter was already above 10. While the screen is the destination,
// non-fatal errors are silent. A reason a library gave follows the message on the same line.
void ReportError(Diagnostics& context, ErrorCode code, Severity severity, DestinationKind destination,
                 std::string_view reason = {});

// What reporting an error needs: the console, the error counter of the conversion, and the
// way back to the text screen, which a fatal error takes while the picture is on it. The
// console is the reports' own: a writer and the driver reach it (they make it public), a
// reader does not.
struct Diagnostics {
  explicit Diagnostics(Console& console_seam) : console(console_seam) {}
  Diagnostics(const Diagnostics&) = delete;
  Diagnostics& operator=(const Diagnostics&) = delete;
  virtual ~Diagnostics() = default;

  int error_count = 0;

  // Back to the text screen (CloseGraph); nothing where no graphics mode is active.
  virtual void LeaveGraphics() {}

 protected:
  Console& console;

  friend void ReportError(Diagnostics& context, ErrorCode code, Severity severity, DestinationKind destination,
                          std::string_view reason);
};

// The message for a code, "" for codes the table does not hold.
std::string ErrorMessage(ErrorCode code);

// A file shorter than its format's header holds no picture (its missing header bytes would
// read as 26s and make a picture of nothing): fatal, with both sizes.
void RefuseShortHeader(Diagnostics& context, uint64_t file_size, uint64_t header_size, DestinationKind destination);

// What a header may promise beyond twice what its file holds: a small picture cut short
// still reads on as 26s.
constexpr uint64_t ClaimSlack = 65536;

// A header that promises far more than the file holds, read before anything is set aside
// for it: fatal "Plaatje te groot", with the claim and the file's size.
void RefuseLargeClaim(Diagnostics& context, int64_t width, int64_t height, uint64_t file_size,
                      DestinationKind destination);

}  // namespace murv
