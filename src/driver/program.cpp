#include "driver/program.h"

#include "console/errors.h"
#include "console/picture_report.h"
#include "driver/context.h"
#include "driver/destination_dialog.h"
#include "driver/dispatch.h"
#include "driver/program_end.h"
#include "driver/source_selection.h"
#include "screen/adapter_detection.h"

namespace murv {

namespace {

void ClearForAnalysis(PictureInfo& picture, PaletteTable& palette) {
  PictureInfo cleared;
  cleared.SourceKind = picture.SourceKind;
  cleared.MsxMode = picture.MsxMode;
  cleared.MsxCopyForm = picture.MsxCopyForm;
  cleared.BaseName = picture.BaseName;
  cleared.Extension = picture.Extension;
  cleared.Monochrome = picture.Monochrome;
  cleared.DefinedColours = picture.DefinedColours;
  picture = cleared;
  palette = PaletteTable{};
}

constexpr int ErrorNoPicture = 16;

void TakeColourCensus(PictureInfo& picture, PaletteTable& palette) {
  int used = 0;
  int defined = 0;
  for (int colour = 0; colour < 256; ++colour) {
    PaletteEntry& entry = palette[colour];
    if (entry.Used) ++used;
    if (entry.Defined) ++defined;
    if (entry.Used && !entry.Defined) entry = UndefinedColour(picture.SourceKind, colour);
  }
  picture.UsedColours = static_cast<int16_t>(used);
  picture.DefinedColours = static_cast<int16_t>(defined);
  if (used == 0) {
    picture.CurrentColour = 1;
    palette[0] = {0, 0, 0, false, true};
    palette[1] = {255, 255, 255, false, true};
    picture.UsedColours = 2;
    picture.DefinedColours = 2;
    picture.Monochrome = true;
  }
  if (picture.UsedColours == 2 && palette[0].Used && palette[1].Used) picture.Monochrome = true;
}

}  // namespace

void RunProgram(Context& context, const std::vector<std::string>& arguments) {
  Console& console = context.console;
  console.Write(
      "MURV toon en converteer PCX, sixel and MSX plaatjes\n"
      "V2.1\n"
      " (type MURV HELP voor meer informatie\n"
      "\n");
  DetectAdapter(context);

  PictureInfo picture;
  PaletteTable palette;
  OutputSettings settings;
  const std::string source_name = SelectSource(console, arguments, picture);
  // Source selection always gives a kind that has a reader.
  const ReaderEntries& reader = *ReaderFor(picture.SourceKind);

  // Analysis pass.
  settings.DestinationKind = DestinationKind::Analysis;
  context.input.Open(source_name);
  ClearForAnalysis(picture, palette);
  context.error_count = 0;
  context.sink.Attach(settings, nullptr);
  reader.scan(context, picture, palette, settings);
  TakeColourCensus(picture, palette);
  context.input.Close();

  // Output loop, on working copies that no conversion changes.
  PictureInfo working_picture = picture;
  const PaletteTable working_palette = palette;
  for (;;) {
    PrintPictureReport(console, working_picture);
    // No region of a picture without pixels is valid: the dialog could never be left.
    if (working_picture.Columns < 1 || working_picture.Rows < 1) {
      ReportError(context, ErrorNoPicture, Severity::Fatal, DestinationKind::Analysis);
    }
    RunDestinationDialog(console, working_picture, settings);
    context.input.Open(source_name);
    std::unique_ptr<Writer> writer = MakeWriter(settings.DestinationKind);
    OpenWriter(context, *writer, settings, working_picture, working_palette);
    reader.decode(context, working_picture, settings, working_palette);
    context.input.Close();
    FinishWriter(context, *writer, settings, working_palette);
  }
}

}  // namespace murv
