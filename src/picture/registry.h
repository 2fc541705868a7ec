// The registry: each destination and each source type describes itself once, beside its
// code, in one entry. A destination: the keyword the dialog and the command line take, the
// settings it stands for, the extension of its files, what it can hold, its writer and its
// help line. A source type: its keyword, the settings it stands for, its extensions, its
// reader and its help line; and a format's signature, the test of its first bytes. The
// dialog's choices, the command line, default names, --help, the geometry's frames and
// sniffing read it.
//
// The entries live in their formats' folders; the driver lists them (driver/registry.cpp),
// in the order --help names them (signatures in the order they are tried).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "picture/error_codes.h"
#include "picture/picture_records.h"

namespace murv {

class Writer;
struct Reading;

// What a destination holds: a screen has a frame of its own and the shape its pixels
// have on the machine's monitor; files have no frame and square pixels.
struct DestinationFrame {
  bool screen = false;
  int width = 0;
  int height = 0;
  double pixel_aspect = 1.0;
};

// A destination keyword and the settings it stands for.
struct DestinationChoice {
  const char* answer;  // the keyword, upper case
  DestinationKind kind;
  MsxMode mode = MsxMode::Screen5;
  bool copy_form = false;
  // Only the command line gives it: the dialog's choices stay as they always were.
  bool batch_only = false;
  // Screens 10 and 11: 10 or 11 (the mode is Screen12).
  uint8_t yjk_palette_screen = 0;
  // The extension of the files it writes (without the full stop), which default names
  // take; "" for a destination that writes no file.
  const char* extension = "";
  // What it can hold: its screen, and whether --colors and --dither bring a picture's
  // colours down for it (files that take any palette of up to 256 colours).
  DestinationFrame frame{};
  bool takes_colour_count = false;
  // The care its palettes get when colours must go: Shown for a picture shown at once.
  ColourEffort colour_effort = ColourEffort::Kept;
  // A batch run leaves a picture's transparent pixels transparent in what it writes,
  // unless --background puts them on a colour.
  bool keeps_transparency = false;
  // Its writer, new for each conversion.
  std::unique_ptr<Writer> (*make_writer)() = nullptr;
  // One line of --help: what the destination writes.
  const char* help = "";
};

// Every destination, in the order the help lists them (defined with the list in the driver).
std::span<const DestinationChoice* const> Destinations();
// The choice for an (upper-case) keyword; nullptr when there is none.
const DestinationChoice* FindDestination(const std::string& keyword);
// The choice that settings stand for (DestinationKind, and for the MSX destinations MsxMode,
// MsxCopyForm and MsxYjkPaletteScreen); nullptr for the analysis pass, which has none.
const DestinationChoice* DestinationOf(const OutputSettings& settings);
// The choice whose files have this extension (without its full stop, upper case); nullptr
// when there is none.
const DestinationChoice* DestinationForExtension(const std::string& extension);
// Whether the destination writes a file (has an extension): the screen shows the picture
// instead, and no output file is asked for or opened.
inline bool WritesAFile(const DestinationChoice& choice) { return choice.extension[0] != '\0'; }
bool WritesAFile(const OutputSettings& settings);
// DestinationKind, and for the MSX destinations MsxMode, MsxCopyForm and MsxYjkPaletteScreen.
void ApplyDestination(const DestinationChoice& choice, OutputSettings& settings);

// A picture a library decoded whole (formats/colour/whole_picture.h).
struct WholePicture;

// A reader's entries: the analysis pass and the conversion, for a reader that hands its
// rows to the pixel sink itself; and for a file decoded whole, the decoding alone: the
// picture, kept in the run's picture memory, or nullptr when this file is not one (a PCX
// of colour numbers), which `scan` and `decode` then read. The driver hands a picture
// decoded whole to the whole-picture colour stage, which chooses its colours and hands its
// rows on; such a reader never reduces colours itself. And what its format says beyond
// the pixels where it says more than most.
struct ReaderEntries {
  void (*scan)(Reading&, PictureInfo&, PaletteTable&, OutputSettings) = nullptr;
  void (*decode)(Reading&, PictureInfo, OutputSettings, PaletteTable) = nullptr;
  // The colour a number that pixels use and the file never defines shows; nullptr for
  // white.
  PaletteEntry (*undefined_colour)(int colour) = nullptr;
  // The shape of the picture's pixels, width over height; nullptr for square pixels.
  double (*pixel_aspect)(const PictureInfo& picture) = nullptr;
  // The error of a file in which the analysis found no pixel.
  ErrorCode no_pixels = ErrorCode::NoPixels;
  WholePicture* (*whole)(Reading&, DestinationKind) = nullptr;
  // The lines the picture report begins with about what the analysis found of the
  // format's own (a sixel's introducer); nullptr for none.
  std::string (*report)(PictureInfo&) = nullptr;
};

// A source type keyword and what it stands for.
struct SourceTypeEntry {
  const char* keyword;  // upper case
  SourceKind kind;
  // The MSX types: the screen, its form, and screens 10 and 11 (screen 12's groups with
  // palette registers).
  MsxMode mode = MsxMode::Screen5;
  bool copy_form = false;
  bool yjk_palette = false;
  // The extensions (upper case, without the full stop, one space between) that stand for
  // the type: the dialog takes the type from them, a batch run where the bytes cannot tell.
  const char* extensions = "";
  const ReaderEntries* reader = nullptr;
  // One line of --help: what files of the type are.
  const char* help = "";
};

// How many of a file's first bytes the signatures look at.
constexpr size_t SignatureLength = 512;

// A signature: the type keyword it stands for and the test of the first bytes (fewer than
// SignatureLength when the file is shorter). "BSAVE" and "MSXFD" stand for MSX files whose
// screen only the name tells.
struct Signature {
  const char* type;
  bool (*matches)(std::span<const uint8_t> head);
};

// Whether the first bytes begin with these.
inline bool HeadStartsWith(std::span<const uint8_t> head, std::string_view bytes) {
  if (head.size() < bytes.size()) return false;
  for (size_t index = 0; index < bytes.size(); ++index) {
    if (head[index] != static_cast<uint8_t>(bytes[index])) return false;
  }
  return true;
}

// Every source type, in the order --help lists them, and every signature, in the order they
// are tried (defined with the lists in the driver).
std::span<const SourceTypeEntry* const> SourceTypes();
std::span<const Signature* const> Signatures();
// The type of an (upper-case) keyword, and the one an extension (without its full stop, any
// case) stands for; nullptr when there is none.
const SourceTypeEntry* FindSourceType(const std::string& keyword);
const SourceTypeEntry* SourceTypeForExtension(const std::string& extension);
// Whether a type's extensions hold this (upper-case) one.
bool HasExtension(const SourceTypeEntry& type, const std::string& extension);

}  // namespace murv
