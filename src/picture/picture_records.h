// The three records that the parts of the program tell each other about a picture and a
// conversion: what the source is, its colours, and what the user asked for.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "picture/format_part.h"

namespace murv {

// A destination's registry entry (picture/registry.h).
struct DestinationChoice;

enum class SourceKind : uint8_t {
  None = 0,
  Msx = 1,
  Pcx = 2,
  Sixel = 3,
  DynamicPublisher = 4,
  Png = 5,
  Jpeg = 6,
  Gif = 7,
  Webp = 8,
  Heif = 9,  // HEIC and AVIF
  Tiff = 10,
  Bmp = 11,
  Tga = 12,
};

// 4 is not a destination: the numbers are those the original dialog used. A destination
// added since has no number of its own: it is `Registered`, and its registry entry
// (OutputSettings::Destination) says which it is.
enum class DestinationKind : uint8_t { Analysis = 0, Msx = 1, Pcx = 2, Sixel = 3, Screen = 5, Png = 6, Registered = 7 };

enum class MsxMode : uint8_t {
  Screen5 = 0,
  Screen6 = 1,
  Screen7 = 2,
  Screen8 = 3,
  Screen12 = 4,
  Stp = 5,
  // MSX1's graphics mode (256 x 192, two colours each 8 x 1 pixels), and the MSX2 mode of
  // the same layout with a palette.
  Screen2 = 6,
  Screen4 = 7,
};

enum class SixelDevice : uint8_t { La75 = 0, Lj250 = 1, Ln03 = 2, None = 3 };

// How an MSX screen shows colours it does not have: not at all (the nearest it has), by
// error diffusion (Floyd-Steinberg, Atkinson, Sierra Lite; serpentine) or by an 8 x 8 or
// 4 x 4 ordered matrix. Automatic: the screen's best method for a picture of more colours
// than a palette holds, none for the others.
enum class DitherMethod : uint8_t {
  None = 0,
  FloydSteinberg = 1,
  Ordered = 2,
  Atkinson = 3,
  SierraLite = 4,
  Bayer4 = 5,
  Automatic = 6,
};

// How much care a palette and its dithering get, by what the picture is for. Kept: a file,
// looked at again and again, compared with what other converters make of the same
// picture. Shown: a picture on a terminal, shown once and at once, whose palette the
// terminal holds at less than 8 bits a component anyway: a quicker palette and a coarser
// table of nearest colours, still far nearer the source than the usual terminal coders.
enum class ColourEffort : uint8_t { Kept, Shown };

// Which palette screens 5, 6 and 7 get. Automatic: the one chosen for the picture when it
// has more colours than a palette holds, otherwise as the dialog always did; PowerOn: the
// machine's own; Chosen: always the one chosen for the picture.
enum class MsxPaletteChoice : uint8_t { Automatic = 0, PowerOn = 1, Chosen = 2 };

// What the selection of a source says of it before it is read: its type and name. The
// analysis pass starts from this part alone, and the conversions have it as it was.
struct SourceDescription {
  murv::SourceKind SourceKind = murv::SourceKind::None;
  std::string BaseName;   // at most 8 characters
  std::string Extension;  // full stop and at most three more characters, upper case
  // Set for a type that holds two colours (STP); the analysis may find it so as well.
  bool Monochrome = false;
  // What the type says of the source beyond its kind, in its format's own record (an MSX
  // screen's mode and form: formats/msx/msx_source.h).
  FormatPart TypePart;

  bool operator==(const SourceDescription&) const = default;
};

// Everything else is what the analysis pass finds.
struct PictureInfo : SourceDescription {
  // 32 bits: a batch run takes pictures wider and higher than 16 bits count.
  int32_t Rows = 0;
  int32_t Columns = 0;
  int16_t CurrentColour = 0;
  int16_t DefinedColours = 0;
  int16_t UsedColours = 0;
  // An animation (or a file of pages): how many frames it holds and which one is read.
  int16_t FrameCount = 1;
  int16_t Frame = 1;
  // A batch run may decode a large picture smaller, by this factor, when it is to be scaled
  // down anyway (a JPEG at a DCT scale): Rows and Columns stay the file's, the pixels the
  // reader hands on are that many times fewer each way.
  int16_t DecodedScale = 1;
  // The colour number of the pixels the picture leaves out (a sixel's undrawn pixels under
  // background select 1, a PNG's or GIF's transparent ones), -1 when every pixel is drawn.
  // Its palette entry is the background they show where the destination cannot leave them
  // out; a writer that can (PNG, sixel) leaves them transparent.
  int16_t TransparentColour = -1;
  // What the reader found of its format's own, in the format's record (a sixel's
  // introducer and raster attributes: formats/sixel/sixel_introducer.h).
  FormatPart FoundPart;

  bool operator==(const PictureInfo&) const = default;
};

struct PaletteEntry {
  uint8_t Red = 0;
  uint8_t Green = 0;
  uint8_t Blue = 0;
  bool Defined = false;
  bool Used = false;

  bool operator==(const PaletteEntry&) const = default;
};

struct PaletteTable {
  std::array<PaletteEntry, 256> Entries{};

  PaletteEntry& operator[](int colour) { return Entries[static_cast<uint8_t>(colour)]; }
  const PaletteEntry& operator[](int colour) const { return Entries[static_cast<uint8_t>(colour)]; }
  bool operator==(const PaletteTable&) const = default;
};

struct OutputSettings {
  int32_t FirstColumn = 0;
  int32_t LastColumn = 0;
  int32_t FirstRow = 0;
  int32_t LastRow = 0;
  murv::DestinationKind DestinationKind = murv::DestinationKind::Analysis;
  murv::MsxMode MsxMode = murv::MsxMode::Screen5;
  bool MsxCopyForm = false;
  // Screens 10 and 11 (10 or 11, 0 for the other screens): screen 12's groups, where a
  // pixel may show a palette register instead (MsxMode is Screen12). The two screens hold
  // the same bytes; only the loader's SCREEN statement differs.
  uint8_t MsxYjkPaletteScreen = 0;
  uint8_t HorizontalMagnification = 1;
  uint8_t VerticalMagnification = 1;
  murv::SixelDevice SixelDevice = murv::SixelDevice::None;
  bool Inverse = false;
  std::string OutputBaseName;
  std::string OutputExtension;
  // Choices for MSX screens that only the command line changes.
  murv::MsxPaletteChoice Palette = murv::MsxPaletteChoice::Automatic;
  murv::DitherMethod Dither = murv::DitherMethod::Automatic;
  // The TMS9918 colours screen 2 is shown in, by name ("" is openMSX's).
  std::string TmsPalette;
  // Palette registers kept at a colour (0xRRGGBB) while the others are chosen; -1 is free.
  std::array<int32_t, 16> LockedColours{-1, -1, -1, -1, -1, -1, -1, -1,
                                        -1, -1, -1, -1, -1, -1, -1, -1};
  // Command-line choices for PCX, PNG and sixel files: at most Colours colours (2 to 256),
  // brought down by Dither (Automatic: Floyd-Steinberg for a picture of more colours).
  uint16_t Colours = 256;
  // The command line's --depth 24 for PCX: three planes of 8 bits, each pixel's own colour.
  bool PcxTrueColour = false;
  // The registry entry of a destination of DestinationKind::Registered; nullptr for the
  // others, which their kind names.
  const DestinationChoice* Destination = nullptr;

  bool operator==(const OutputSettings&) const = default;
};

}  // namespace murv
