#pragma once

#include "picture/picture_records.h"
#include "picture/registry.h"
#include "platform/console.h"

namespace murv {

// What the analysis pass learned, after the lines of the reader's own report (which may
// correct what it reports: a sixel's invalid background parameter becomes 0).
void PrintPictureReport(Console& console, PictureInfo& picture, const ReaderEntries& reader);

}  // namespace murv
