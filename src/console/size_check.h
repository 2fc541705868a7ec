// The one check of a picture's size as a reader finds it, against the limits of the run:
// the dialog's (error 14 for more than 1024 columns, 23 for more rows than the reader
// takes) or, in a batch run, the safety budget (error 25 with the size and the budget).
#pragma once

#include <cstdint>

#include "picture/picture_budget.h"
#include "picture/picture_records.h"
#include "console/errors.h"

namespace murv {

// The limits a reader applies: in the dialog 1024 columns and `dialog_rows` rows, in a
// batch run the budget's.
// `budget` is the batch run's, nullptr in the dialog.
SizeLimits ReadingLimits(const PictureBudget* budget, int64_t dialog_rows = 32767);

// Ends the picture with a fatal error when `width` by `height` lies beyond `limits`.
void CheckPictureSize(Diagnostics& context, const SizeLimits& limits, int64_t width, int64_t height,
                      DestinationKind destination);

}  // namespace murv
