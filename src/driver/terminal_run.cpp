#include "driver/terminal_run.h"

#include <memory>

#include "driver/dispatch.h"
#include "driver/terminal_image_coder.h"
#include "platform/terminal_query.h"
#include "platform/terminal_sheet.h"

namespace murv {

void PrepareTerminalRun(Console& console, CommandLine& line) {
  const TerminalRoute route = TerminalRouteFor(line.protocol);
  const WindowCells window = TerminalWindowCells().value_or(WindowCells{});
  const SheetLayout layout = LayOutSheet(route, window, line.cell_columns, line.cell_rows, line.grid);
  line.answers.terminal_sheet = std::make_shared<TerminalSheet>(layout, MakeTerminalImageCoder(console));
}

void FitToSheet(const BatchAnswers& answers, const PictureInfo* picture, GeometryRequest& geometry) {
  if (answers.terminal_sheet == nullptr || geometry.box_given) return;
  geometry.box_given = true;
  geometry.box_width = answers.terminal_sheet->BoxWidth();
  geometry.box_height = answers.terminal_sheet->BoxHeight();
  geometry.fit = FitMode::Contain;
  if (picture == nullptr || picture->Columns < 1 || picture->Rows < 1) return;
  const double aspect = SourcePixelAspect(*picture);
  const double width = picture->Columns * aspect;
  if (width * geometry.box_height >= static_cast<double>(picture->Rows) * geometry.box_width) {
    geometry.box_height = 0;
  } else {
    geometry.box_width = 0;
  }
}

}  // namespace murv
