#include "console/size_check.h"


namespace murv {

SizeLimits ReadingLimits(const PictureBudget* budget, int64_t dialog_rows) {
  if (budget != nullptr) return LimitsOf(*budget);
  SizeLimits limits;
  limits.rows = dialog_rows;
  return limits;
}

void CheckPictureSize(Diagnostics& context, const SizeLimits& limits, int64_t width, int64_t height,
                      DestinationKind destination) {
  if (Within(limits, width, height)) return;
  if (limits.of_budget) {
    const PictureBudget budget{limits.columns, limits.area};
    ReportError(context, ErrorCode::TooLarge, Severity::Fatal, destination,
                BudgetExceeded(budget, width, height));
    return;
  }
  ReportError(context, width > limits.columns ? ErrorCode::TooWide : ErrorCode::TooHigh, Severity::Fatal,
              destination);
}

}  // namespace murv
