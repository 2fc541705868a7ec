#include "console/errors.h"

#include "platform/program_end.h"

namespace murv {

namespace {
// After this many errors in one conversion, the next one stops the program.
constexpr int ErrorBudget = 10;
}  // namespace

std::string ErrorMessage(int code) {
  switch (code) {
    case 1: return "Premature end of file";
    case 2: return "Invalid background parameter";
    case 3: return "Invalid raster attributes";
    case 4: return "Invalid characters in DCS";
    case 5: return "Skipped characters before sixel DCS";
    case 6: return "Invalid repeat sequence";
    case 7: return "Invalid color sequence";
    case 8: return "Geen MSX bestand";
    case 9: return "Deze PCX versie wordt niet ondersteund";
    case 10: return "Formaat PCX file onbekend";
    case 12: return "Not implemented yet";
    case 13: return "Geen of onjuiste palette file";
    case 14: return "Plaatje te breed, max = 1024";
    case 15: return "Geen Dynamic Publisher picture";
    case 16: return "No sixel data in the file";
    case 20: return "Beschadigd of onbekend PNG bestand";
    case 21: return "Beschadigd of onbekend JPEG bestand";
    case 22: return "Beschadigd of onbekend GIF bestand";
    case 23: return "Plaatje te hoog, max = 16384";
    case 24: return "Onvoldoende geheugen voor dit plaatje";
    case 25: return "Plaatje te groot";
    case 26: return "Bestand te kort voor een plaatje";
    case 30: return "Beschadigd of onbekend WebP bestand";
    case 31: return "Beschadigd of onbekend HEIC/AVIF bestand";
    case 32: return "Beschadigd of onbekend TIFF bestand";
    case 33: return "Beschadigd of onbekend BMP bestand";
    case 34: return "Beschadigd of onbekend TGA bestand";
    case 35: return "Dat beeld is er niet";
    case 40: return "Gecomprimeerd MSX plaatje is afgebroken";
    case 41: return "Gecomprimeerd MSX plaatje loopt voorbij het scherm; de rest is weggelaten";
    case 42: return "De twee helften van het interlace plaatje verschillen in grootte";
    default: return "";
  }
}

void ReportError(Diagnostics& context, int code, Severity severity, DestinationKind destination,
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
  ReportError(context, 26, Severity::Fatal, destination,
              std::to_string(file_size) + " bytes, de header alleen is " + std::to_string(header_size) + " bytes");
}

void RefuseLargeClaim(Diagnostics& context, int64_t width, int64_t height, uint64_t file_size,
                      DestinationKind destination) {
  ReportError(context, 25, Severity::Fatal, destination,
              "de header belooft " + std::to_string(width) + " x " + std::to_string(height) +
                  " pixels, meer dan een bestand van " + std::to_string(file_size) + " bytes kan bevatten");
}

}  // namespace murv
