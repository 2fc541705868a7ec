#include "driver/dispatch.h"

#include "driver/context.h"
#include "formats/colour/whole_picture.h"
#include "formats/geometry/geometry_stage.h"
#include "picture/registry.h"

namespace murv {

const ReaderEntries* ReaderFor(SourceKind kind) {
  for (const SourceTypeEntry* type : SourceTypes()) {
    if (type->kind == kind) return type->reader;
  }
  return nullptr;
}

void ScanSource(Reading& context, const ReaderEntries& reader, PictureInfo& picture,
                PaletteTable& palette, const OutputSettings& settings) {
  if (reader.whole != nullptr) {
    if (WholePicture* whole = reader.whole(context, settings.DestinationKind)) {
      ScanWholePicture(context, *whole, picture, palette, settings.DestinationKind);
      return;
    }
  }
  reader.scan(context, picture, palette, settings);
}

void DecodeSource(Reading& context, const ReaderEntries& reader, const PictureInfo& picture,
                  const OutputSettings& settings, const PaletteTable& palette) {
  if (reader.whole != nullptr) {
    if (WholePicture* whole = reader.whole(context, settings.DestinationKind)) {
      DecodeWholePicture(context, *whole, palette, settings.DestinationKind);
      return;
    }
  }
  reader.decode(context, picture, settings, palette);
}

PaletteEntry UndefinedColour(SourceKind kind, int colour) {
  const ReaderEntries* reader = ReaderFor(kind);
  if (reader != nullptr && reader->undefined_colour != nullptr)
    return reader->undefined_colour(colour);
  return {255, 255, 255, true, true};
}

double SourcePixelAspect(const PictureInfo& picture) {
  const ReaderEntries* reader = ReaderFor(picture.SourceKind);
  return reader != nullptr && reader->pixel_aspect != nullptr ? reader->pixel_aspect(picture) : 1.0;
}

std::unique_ptr<Writer> MakeWriter(const OutputSettings& settings) {
  const DestinationChoice* destination = DestinationOf(settings);
  return destination != nullptr ? destination->make_writer() : nullptr;
}

namespace {

// The screen's frame: the mode the screen writer opens for a picture of that many colours,
// its high mode (the largest Super VGA mode allowed) or else its low one, in the shape a 4:3
// monitor of the time gave its pixels. `colours` is what that mode shows.
DestinationFrame ScreenFrame(const DisplaySetup& setup, const PictureInfo& picture, int& colours) {
  const bool high = picture.UsedColours <= setup.high.colours;
  const Resolution& mode = high ? setup.high : setup.low;
  DestinationFrame frame;
  frame.screen = true;
  frame.width = mode.width;
  frame.height = mode.height > 0 ? mode.height : 200;  // the EGA's high mode leaves it unset
  frame.pixel_aspect = 4.0 / 3.0 * frame.height / frame.width;
  colours = std::clamp(high ? setup.high.colours : setup.low.colours, 2, 256);
  return frame;
}

}  // namespace

std::unique_ptr<Writer> WithGeometry(std::unique_ptr<Writer> writer, const OutputSettings& settings,
                                     const PictureInfo& picture, const GeometryRequest& request,
                                     const DisplaySetup& setup, GeometryPlan* planned) {
  const int width = std::min<int>(settings.LastColumn, picture.Columns) - settings.FirstColumn + 1;
  const int height = RowsInsidePicture(settings, picture);
  if (width < 1 || height < 1) return writer;
  const double source_aspect = SourcePixelAspect(picture);
  int colours = 256;
  const DestinationFrame frame = settings.DestinationKind == DestinationKind::Screen
                                     ? ScreenFrame(setup, picture, colours)
                                     : FrameOf(settings);
  const GeometryPlan plan = PlanGeometry(width, height, source_aspect, frame, request);
  if (planned != nullptr) *planned = plan;
  if (plan.identity) return writer;
  return std::make_unique<GeometryStage>(std::move(writer), plan, request, colours);
}

void OpenWriter(Context& context, Writer& writer, const OutputSettings& settings,
                const PictureInfo& picture, const PaletteTable& palette) {
  context.error_count = 0;
  OutputSettings copy = settings;
  if (WritesAFile(copy)) {
    if (context.batch != nullptr) {
      const ExistingFilePolicy policy = context.batch->replace_existing ? ExistingFilePolicy::Replace
                                                                         : ExistingFilePolicy::Refuse;
      context.output.OpenAnswered(copy, picture, context.batch->output_name, policy,
                                  context.batch->standard_output_name);
    } else {
      context.output.Open(copy, picture);
    }
  }
  context.sink.Attach(copy, &writer);
  writer.Open(context, copy, picture, palette);
}

void FinishWriter(Context& context, Writer& writer, const OutputSettings& settings,
                  const PaletteTable& palette) {
  writer.Finish(palette);
  context.sink.Detach();
  if (WritesAFile(settings)) context.output.Close();
}

}  // namespace murv
