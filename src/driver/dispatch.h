// The one place that knows every format: SourceKind to a reader's entries, and the
// destination's writer from the registry.
#pragma once

#include <memory>

#include "picture/picture_records.h"
#include "picture/registry.h"
#include "picture/writer.h"
#include "formats/geometry/geometry_plan.h"
#include "screen/display_setup.h"

namespace murv {

struct Context;
struct Reading;

// The entries of the reader for a kind, from the registry; nullptr only for SourceKind::None.
const ReaderEntries* ReaderFor(SourceKind kind);

// The road of a source's rows, for the analysis pass and for the conversion: a reader that
// hands its rows to the pixel sink itself, or a file decoded whole, whose rows the
// whole-picture colour stage hands on.
void ScanSource(Reading& context, const ReaderEntries& reader, PictureInfo& picture,
                PaletteTable& palette, const OutputSettings& settings);
void DecodeSource(Reading& context, const ReaderEntries& reader, const PictureInfo& picture,
                  const OutputSettings& settings, const PaletteTable& palette);

// What a colour that pixels use and the source never defines looks like: white, unless the
// reader's format says otherwise (sixel: what a terminal's register holds).
PaletteEntry UndefinedColour(SourceKind kind, int colour);
// The shape of the source's pixels, width over height, as its reader's format gives it.
double SourcePixelAspect(const PictureInfo& picture);

// A new writer for the destination the settings name, from its registry entry; nullptr
// only for the analysis pass, which has none.
std::unique_ptr<Writer> MakeWriter(const OutputSettings& settings);

// The writer behind the geometry stage when the region is to be scaled or placed (a batch
// run's request); the writer itself when it takes the region as it is.
// The screen's frame is the mode it opens for the picture, from the adapter's `setup`.
// `planned`, when given, gets the plan (the identity when the region is taken as it is).
std::unique_ptr<Writer> WithGeometry(std::unique_ptr<Writer> writer, const OutputSettings& settings,
                                     const PictureInfo& picture, const GeometryRequest& request,
                                     const DisplaySetup& setup, GeometryPlan* planned = nullptr);

// The screen writer's resolution choice as the driver passes it: 2 lets the writer choose.
constexpr int AutomaticResolution = 2;

// Resets the error counter, asks for the output file (except for the screen; a batch run
// takes its answer), opens the writer and attaches it to the pixel sink.
void OpenWriter(Context& context, Writer& writer, const OutputSettings& settings,
                const PictureInfo& picture, const PaletteTable& palette);
// Finishes the writer, then closes the output file.
void FinishWriter(Context& context, Writer& writer, const OutputSettings& settings,
                  const PaletteTable& palette);

}  // namespace murv
