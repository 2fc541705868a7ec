// The one place where readers report bad input.
#pragma once

#include <string>
#include <string_view>

#include "driver/picture_records.h"

namespace murv {

struct Context;

enum class Severity { NotFatal, Fatal };

// The message for a code, "" for codes the table does not hold.
std::string ErrorMessage(int code);

// Prints the message, counts the error and ends the program (exit code 1) when the error
// is fatal or the counter was already above 10. While the screen is the destination,
// non-fatal errors are silent. A reason a library gave follows the message on the same line.
void ReportError(Context& context, int code, Severity severity, DestinationKind destination,
                 std::string_view reason = {});

}  // namespace murv
