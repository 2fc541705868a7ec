#include "console/errors.h"

#include "platform/program_end.h"

namespace murv {

namespace {
// After this many errors in one conversion, the next one stops the program.
constexpr int ErrorBudget = 10;
}  // namespace

std::string ErrorMessage(ErrorCode code) {
  switch (code) {
    case ErrorCode::PrematureEnd: return "Premature end of file";
    case ErrorCode::InvalidBackground: return "Invalid background parameter";
    case ErrorCode::InvalidRasterAttributes: return "Invalid raster attributes";
    case ErrorCode::InvalidDcs: return "Invalid characters in DCS";
    case ErrorCode::SkippedBeforeIntroducer: return "Skipped characters before sixel DCS";
    case ErrorCode::InvalidRepeat: return "Invalid repeat sequence";
    case ErrorCode::InvalidColour: return "Invalid color sequence";
    case ErrorCode::NotMsx: return "Geen MSX bestand";
    case ErrorCode::UnsupportedPcxVersion: return "Deze PCX versie wordt niet ondersteund";
    case ErrorCode::UnknownPcxFormat: return "Formaat PCX file onbekend";
    case ErrorCode::NotImplemented: return "Not implemented yet";
    case ErrorCode::BadPaletteFile: return "Geen of onjuiste palette file";
    case ErrorCode::TooWide: return "Plaatje te breed, max = 1024";
    case ErrorCode::NotDynamicPublisher: return "Geen Dynamic Publisher picture";
    case ErrorCode::NoSixelData: return "No sixel data in the file";
    case ErrorCode::NoPixels: return "Plaatje zonder pixels";
    case ErrorCode::BrokenPng: return "Beschadigd of onbekend PNG bestand";
    case ErrorCode::BrokenJpeg: return "Beschadigd of onbekend JPEG bestand";
    case ErrorCode::BrokenGif: return "Beschadigd of onbekend GIF bestand";
    case ErrorCode::TooHigh: return "Plaatje te hoog, max = 16384";
    case ErrorCode::OutOfMemory: return "Onvoldoende geheugen voor dit plaatje";
    case ErrorCode::TooLarge: return "Plaatje te groot";
    case ErrorCode::FileTooShort: return "Bestand te kort voor een plaatje";
    case ErrorCode::BrokenWebp: return "Beschadigd of onbekend WebP bestand";
    case ErrorCode::BrokenHeif: return "Beschadigd of onbekend HEIC/AVIF bestand";
    case ErrorCode::BrokenTiff: return "Beschadigd of onbekend TIFF bestand";
    case ErrorCode::BrokenBmp: return "Beschadigd of onbekend BMP bestand";
    case ErrorCode::BrokenTga: return "Beschadigd of onbekend TGA bestand";
    case ErrorCode::NoSuchFrame: return "Dat beeld is er niet";
    case ErrorCode::MsxTruncated: return "Gecomprimeerd MSX plaatje is afgebroken";
    case ErrorCode::MsxPastScreen: return "Gecomprimeerd MSX plaatje loopt voorbij het scherm; de rest is weggelaten";
    case ErrorCode::MsxPairSizes: return "De twee helften van het interlace plaatje verschillen in grootte";
    default: return "";
  }
}

void ReportError(Diagnostics& context, ErrorCode code, Severity severity, DestinationKind destination,
                 std::string_view reason) {
  const bool fatal = severity == Severity::Fatal;
  const bool on_screen = destination == DestinationKind::Screen;
  if (on_screen && fatal) context.LeaveGraphics();
  if (!(on_screen && !fatal)) {
    std::string message = ErrorMessage(code);
    if (!message.empty() && !reason.empty()) message += ": " + std::string(reason);
    if (!message.empty()) {
      if (fatal) {
        context.console.WriteError(message + "\n");
      } else {
        context.console.WriteWarning(message + "\n");
      }
    }
  }
  if (fatal || context.error_count > ErrorBudget) {
    if (on_screen) context.LeaveGraphics();
    context.console.WriteError("\nGestopt\n");
    throw ProgramEnd{1};
  }
  ++context.error_count;
}

void RefuseShortHeader(Diagnostics& context, uint64_t file_size, uint64_t header_size, DestinationKind destination) {
  ReportError(context, ErrorCode::FileTooShort, Severity::Fatal, destination,
              std::to_string(file_size) + " bytes, de header alleen is " + std::to_string(header_size) + " bytes");
}

void RefuseLargeClaim(Diagnostics& context, int64_t width, int64_t height, uint64_t file_size,
                      DestinationKind destination) {
  ReportError(context, ErrorCode::TooLarge, Severity::Fatal, destination,
              "de header belooft " + std::to_string(width) + " x " + std::to_string(height) +
                  " pixels, meer dan een bestand van " + std::to_string(file_size) + " bytes kan bevatten");
}

}  // namespace murv
