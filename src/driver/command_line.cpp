/*
 * Turns the words of a command line into a CommandLine by means of one table of options, whose
 * rows hold the names, the limits and the function that checks and stores a value.
 * ParseCommandLine walks the words, lets the matching rows write into the line, and then has
 * CheckTogether judge what depends on the whole line. Later ChooseBudget merges defaults,
 * environment and options, and ApplyCommandLine turns the line into the settings for one picture,
 * reading the budget from line.answers, which must be filled by then. Problems travel as text,
 * where "" means that all went well. The help is printed from the same table.
 */
#include "driver/command_line.h"

#include <algorithm>
#include <map>
#include <span>

#include "console/printable.h"
#include "driver/source_selection.h"
#include "formats/colour/colour_reduction.h"
#include "formats/colour/dither.h"
#include "formats/colour/lcms_library.h"
#include "formats/geometry/geometry_plan.h"
#include "formats/gif/gif_decoding.h"
#include "formats/bmp/sdl_library.h"
#include "formats/heif/heif_library.h"
#include "formats/jpeg/jpeg_decoding.h"
#include "formats/msx/msx_colour_map.h"
#include "formats/msx/msx_screen2.h"
#include "formats/msx/msx_source.h"
#include "formats/png/png_decoding.h"
#include "formats/term/term_writer.h"
#include "formats/tiff/tiff_decoding.h"
#include "formats/webp/webp_decoding.h"
#include "platform/files.h"

namespace murv {

namespace {

// A whole number of at most nine digits; nothing for anything else.
std::optional<int> Number(const std::string& text) {
  // Nine digits reach at most 999999999, which an int holds, so the loop cannot overflow. A sign
  // is no digit, so the result is never negative and callers need to test for little more than the
  // upper limit.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (char character : text) {
    if (character < '0' || character > '9') return std::nullopt;
    value = value * 10 + (character - '0');
  }
  return value;
}

// Six hexadecimal digits as 0xRRGGBB; nothing for anything else.
std::optional<int32_t> HexColour(const std::string& text) {
  // The fixed length keeps the value at or below 0xFFFFFF, so it is positive in an int32_t. The #
  // is not accepted here; the caller takes it off first.
  if (text.size() != 6) return std::nullopt;
  int32_t value = 0;
  for (char character : text) {
    const int digit = character >= '0' && character <= '9'   ? character - '0'
                      : character >= 'a' && character <= 'f' ? character - 'a' + 10
                      : character >= 'A' && character <= 'F' ? character - 'A' + 10
                                                             : -1;
    if (digit < 0) return std::nullopt;
    // For "ff8000" the value runs 0xF, 0xFF, 0xFF8 and so on up to 0xFF8000: red ends in the
    // highest byte, blue in the lowest.
    value = value * 16 + digit;
  }
  return value;
}

std::string PaletteValues() { return "default, best, - of een palette file"; }

// Splits at every comma and keeps the empty pieces, so that a left-out number holds its place:
// "10,,5," gives "10", "", "5" and "". The result has at least one field, even for an empty text,
// and --magnify counts on that when it reads fields[0].
std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    fields.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

// Built from the table of destinations each time, so the error texts and the help name the same
// answers.
std::string DestinationList() {
  std::string list;
  for (const DestinationChoice* choice : Destinations()) {
    if (!list.empty()) list += ", ";
    list += choice->answer;
  }
  return list;
}

std::string TypeList() {
  std::string list;
  for (const SourceTypeEntry* type : SourceTypes()) {
    if (!list.empty()) list += ", ";
    list += type->keyword;
  }
  return list;
}

// ": .PNG" or ": .SC5 .SR5 ...", the extensions a type's files have.
std::string TypeExtensions(const SourceTypeEntry& type) {
  std::string text;
  for (const char* at = type.extensions; *at != '\0'; ++at) {
    // A new extension starts at the first character or after a space. The test for the first
    // character must come first, since at[-1] would otherwise read before the text.
    if (at == type.extensions || at[-1] == ' ') text += text.empty() ? ": ." : " .";
    // The space itself is dropped because the " ." of the next extension brings its own. "SC5 SR5"
    // becomes ": .SC5 .SR5"; a type without extensions gives "".
    if (*at != ' ') text += *at;
  }
  return text;
}

// This and the following tests fit the applies_to field of the table below, where CheckTogether
// calls them with the chosen destination.
bool IsSixel(const DestinationChoice& choice) { return choice.kind == DestinationKind::Sixel; }
bool IsStp(const DestinationChoice& choice) {
  return choice.kind == DestinationKind::Msx && choice.mode == MsxMode::Stp;
}
// Screens 5, 6, 7, 10 and 11 have palette registers, and so palette files (screen 6 only
// with the palette chosen for the picture).
bool HasPaletteFile(const DestinationChoice& choice) {
  return choice.kind == DestinationKind::Msx &&
         (choice.mode == MsxMode::Screen5 || choice.mode == MsxMode::Screen6 ||
          choice.mode == MsxMode::Screen7 || choice.yjk_palette_screen != 0);
}
bool IsPcx(const DestinationChoice& choice) { return choice.kind == DestinationKind::Pcx; }
bool IsMsx(const DestinationChoice& choice) { return choice.kind == DestinationKind::Msx; }
// Screens whose palette registers can be chosen: 4, 5, 6, 7, 10 and 11.
bool HasRegisters(const DestinationChoice& choice) {
  // Screen 4 is added here and not in HasPaletteFile: its registers can be locked with
  // --palette-lock, but --palette-out and --best-palette are refused for it.
  return HasPaletteFile(choice) || (choice.kind == DestinationKind::Msx && choice.mode == MsxMode::Screen4);
}
bool IsScreen2(const DestinationChoice& choice) {
  return choice.kind == DestinationKind::Msx && choice.mode == MsxMode::Screen2;
}
// The files whose colours the colour stage reduces.
bool HoldsFewerColours(const DestinationChoice& choice) { return choice.takes_colour_count; }
bool Dithers(const DestinationChoice& choice) { return IsMsx(choice) || HoldsFewerColours(choice); }
// Compares addresses, not contents: a copy of TerminalDestination would not be recognised, so
// destinations must be passed on by pointer or reference.
bool IsTerminal(const DestinationChoice& choice) { return &choice == &TerminalDestination; }
bool ShowsOnTheTerminal(const DestinationChoice& choice) {
  return choice.kind == DestinationKind::Screen || IsTerminal(choice);
}

// One option: its names, whether it takes a value, what it answers, and the one place
// where its value is checked and put into the command line.
struct Option {
  char short_name;        // 0 when it has none
  const char* long_name;  // without the two dashes
  // Also decides how the parser reads on: with nullptr the next word is left alone and "=value" is
  // an error.
  const char* value_name; // nullptr when it takes no value
  // Tested when no destination is known after --to and the extension of --output have both been
  // looked at, so "-o x.png" is enough to allow these options.
  bool batch_only;        // only with --to
  // The destinations it applies to; nullptr for all.
  bool (*applies_to)(const DestinationChoice&);
  const char* help;
  // Returns "" or what is wrong with the value.
  std::string (*take)(CommandLine& line, const std::string& value);
};

// Both searches take the first row that matches, so names must be unique, and the help lists the
// rows in this order. The take functions capture nothing, which lets them be plain function
// pointers. A row may have changed the line before it finds its value wrong; the error it returns
// stops the parsing.
const Option Options[] = {
    {'t', "type", "TYPE", false, nullptr, "het type van het plaatje (zie Types)",
     [](CommandLine& line, const std::string& value) -> std::string {
       // The probe is thrown away: applying the keyword to it is just the way to learn whether the
       // keyword exists.
       PictureInfo probe;
       if (!ApplyTypeKeyword(UpperCased(value), probe)) return "onbekend type plaatje: " + value;
       line.type = UpperCased(value);
       return "";
     }},
    {0, "frame", "N", false, nullptr, "GIF, WebP, TIFF, HEIC: het zoveelste beeld van een animatie of bestand (1 is het eerste)",
     [](CommandLine& line, const std::string& value) -> std::string {
       const std::optional<int> frame = Number(value);
       // Number gives nothing below 0, so the second test refuses 0.
       if (!frame || *frame < 1) return "--frame: een beeld is 1 of meer, niet " + value;
       line.frame = *frame;
       return "";
     }},
    {'d', "to", "BESTEMMING", false, nullptr, "de bestemming; zonder vragen converteren",
     [](CommandLine& line, const std::string& value) -> std::string {
       line.destination = FindDestination(UpperCased(value));
       if (line.destination == nullptr) return "onbekende bestemming: " + value + " (" + DestinationList() + ")";
       return "";
     }},
    {'o', "output", "NAAM", true, WritesAFile,
     "het uitvoerbestand; - is standaard uitvoer; zonder --to kiest de extensie de bestemming",
     [](CommandLine& line, const std::string& value) -> std::string {
       // "" stands for the default name in the answers, so an empty value would pass for an option
       // that was not given.
       if (value.empty()) return "--output heeft een naam nodig";
       line.answers.output_name = value;
       return "";
     }},
    {'O', "output-dir", "MAP", true, WritesAFile, "de map voor de uitvoerbestanden; standaard de huidige",
     [](CommandLine& line, const std::string& value) -> std::string {
       if (value.empty()) return "--output-dir heeft een map nodig";
       line.answers.output_directory = value;
       return "";
     }},
    {'r', "region", "X1,X2,Y1,Y2", true, nullptr, "eerste en laatste kolom, eerste en laatste rij; leeg is de standaard",
     [](CommandLine& line, const std::string& value) -> std::string {
       const std::vector<std::string> fields = Fields(value);
       if (fields.size() != 4) return "--region heeft vier getallen nodig: X1,X2,Y1,Y2";
       for (size_t index = 0; index < 4; ++index) {
         // Clears what an earlier --region left, so that an empty field means the default.
         // "10,,5," sets the first column to 10 and the first row to 5, and leaves the last column
         // and row for ApplyCommandLine to fill in.
         line.region[index].reset();
         if (fields[index].empty()) continue;
         line.region[index] = Number(fields[index]);
         if (!line.region[index]) return "--region: geen getal: " + fields[index];
       }
       return "";
     }},
    {'m', "magnify", "H[,V]", true, IsSixel, "sixel vergroting horizontaal en verticaal",
     [](CommandLine& line, const std::string& value) -> std::string {
       const std::vector<std::string> fields = Fields(value);
       if (fields.size() > 2) return "--magnify heeft een of twee getallen nodig: H[,V]";
       const std::optional<int> horizontal = Number(fields[0]);
       if (!horizontal) return "--magnify: geen getal: " + fields[0];
       // The dialog keeps a byte: larger values are no magnification it could take.
       if (*horizontal == 0 || *horizontal > 255) return MagnificationHelp(true);
       line.horizontal_magnification = horizontal;
       // Without this "-m 2,3 -m 4" would keep the 3 of the first option.
       line.vertical_magnification.reset();
       if (fields.size() == 2 && !fields[1].empty()) {
         const std::optional<int> vertical = Number(fields[1]);
         if (!vertical) return "--magnify: geen getal: " + fields[1];
         // The limit of 255 matters beyond the dialog: ApplyCommandLine stores the number in a
         // byte, and a larger one would be cut off there.
         if (!VerticalMagnificationFits(*vertical) || *vertical > 255) return MagnificationHelp(false);
         line.vertical_magnification = vertical;
       }
       return "";
     }},
    {0, "device", "APPARAAT", true, IsSixel, "sixel device: LJ250, LA75, LN03 of GEEN",
     [](CommandLine& line, const std::string& value) -> std::string {
       SixelDevice device = SixelDevice::None;
       // Colours are checked against each picture; here only the name.
       PictureInfo two_colours;
       two_colours.UsedColours = 2;
       const std::string answer = UpperCased(value);
       // Any verdict but Unknown passes, and the device found is dropped. The name is stored, and
       // ApplyCommandLine looks it up again with the colours of the real picture.
       if (answer.empty() || ChooseSixelDevice(answer, two_colours, device) == DeviceVerdict::Unknown) {
         return "onbekend sixel device: " + value + " (LJ250, LA75, LN03, GEEN)";
       }
       line.device = answer;
       return "";
     }},
    {'i', "invert", nullptr, true, nullptr, "invers, voor zwart-wit plaatjes",
     [](CommandLine& line, const std::string&) -> std::string {
       line.inverse = true;
       return "";
     }},
    {'p', "palette", "BESTAND", true, nullptr,
     "palette file: van een MSX screen 5, 6, 7, 10 of 11 plaatje, of het palette waarin een foto naar "
     "MSX5*, MSX6*, MSX7*, MSX10S, MSX11S gaat; - is geen; default: het palette van de MSX zelf; best: gekozen",
     [](CommandLine& line, const std::string& value) -> std::string {
       // In source_palette_file "" means no palette file, which is asked for with "-"; an empty
       // value is therefore refused instead of being taken for that.
       if (value.empty()) return "--palette: " + PaletteValues();
       // The two words are compared as typed and go before file names. A palette file that is
       // really called "best" can be given as "./best".
       if (value == "default") {
         line.palette = MsxPaletteChoice::PowerOn;
       } else if (value == "best") {
         line.palette = MsxPaletteChoice::Chosen;
       } else {
         // Setting the field, even to "", differs from leaving it unset: unset leads to the
         // proposed name, "" to no file at all.
         line.answers.source_palette_file = value == "-" ? "" : value;
       }
       return "";
     }},
    {0, "palette-bank", "N", true, nullptr, "bank 0 - 7 van een palette file met 8 banken (standaard 0)",
     [](CommandLine& line, const std::string& value) -> std::string {
       const std::optional<int> bank = Number(value);
       // Banks count from 0, so MaximumPaletteBanks itself is the first number refused.
       if (!bank || *bank >= MaximumPaletteBanks) return "--palette-bank: bank is 0 - 7, niet " + value;
       line.answers.palette_bank = *bank;
       return "";
     }},
    {0, "palette-out", "NAAM", true, HasPaletteFile, "de palette file die MSX5*, MSX6*, MSX7*, MSX10S en MSX11S schrijven; - is geen",
     [](CommandLine& line, const std::string& value) -> std::string {
       if (value.empty()) return "--palette-out heeft een naam nodig";
       line.answers.palette_file_out = value == "-" ? "" : value;
       return "";
     }},
    {0, "best-palette", nullptr, true, HasPaletteFile,
     "MSX5*, MSX6*, MSX7*, MSX10S, MSX11S: het palette dat het plaatje het best toont, als palette file",
     [](CommandLine& line, const std::string&) -> std::string {
       // The same choice as "--palette best", but this option is refused for destinations without
       // a palette file.
       line.palette = MsxPaletteChoice::Chosen;
       return "";
     }},
    {0, "palette-lock", "N=#RRGGBB,...", true, HasRegisters,
     "MSX4S - MSX7*, MSX10S, MSX11S: deze registers houden deze kleur, de andere worden gekozen",
     [](CommandLine& line, const std::string& value) -> std::string {
       // Locks add up, over the fields and over repeated options; a register that is named twice
       // keeps the last colour.
       for (const std::string& field : Fields(value)) {
         const size_t equals = field.find('=');
         // Without an equals sign the whole field is taken as the number, but the colour then
         // stays empty and the field is refused below. For "15=#ffffff" the sign is at 2, the
         // index is 15 and the colour has the seven characters that are asked for.
         const std::optional<int> index = Number(field.substr(0, equals));
         const std::string colour = equals == std::string::npos ? "" : field.substr(equals + 1);
         std::optional<int32_t> rgb;
         if (colour.size() == 7 && colour[0] == '#') rgb = HexColour(colour.substr(1));
         if (!index || *index > 15 || !rgb) {
           return "--palette-lock: register 0 - 15 en kleur #RRGGBB, zoals 0=#000000,15=#ffffff; niet " + field;
         }
         // The index is known to be 0 to 15 here, which the test above must ensure before it is
         // used as a subscript.
         line.locked_colours[*index] = *rgb;
       }
       return "";
     }},
    {0, "colors", "N", true, HoldsFewerColours,
     "PCX, PNG en SIXEL: hoogstens N kleuren (2 - 256); een PCX krijgt 1, 4 of 8 bits",
     [](CommandLine& line, const std::string& value) -> std::string {
       const std::optional<int> colours = Number(value);
       if (!colours || *colours < 2 || *colours > 256) return "--colors: 2 - 256 kleuren, niet " + value;
       line.colours = *colours;
       return "";
     }},
    {0, "effort", "ZORG", true, HoldsFewerColours,
     "PCX, PNG en SIXEL: de zorg voor het palet: kept (de beste, standaard voor PCX en PNG) of "
     "shown (sneller, standaard voor SIXEL)",
     [](CommandLine& line, const std::string& value) -> std::string {
       if (value == "kept") {
         line.effort = ColourEffort::Kept;
       } else if (value == "shown") {
         line.effort = ColourEffort::Shown;
       } else {
         return "--effort: kept of shown; niet " + value;
       }
       return "";
     }},
    {0, "tms-palette", "NAAM", true, IsScreen2,
     "MSX2S: de TMS9918 kleuren: openmsx (standaard), tms9918a, toshiba of msx2",
     [](CommandLine& line, const std::string& value) -> std::string {
       // Filled just to find out whether the name is known; the line keeps the name, and
       // ApplyCommandLine passes that on.
       TmsColours colours;
       if (!TmsPaletteNamed(value, colours)) return "--tms-palette: " + TmsPaletteNames() + "; niet " + value;
       line.tms_palette = value;
       return "";
     }},
    {0, "dither", "METHODE", true, Dithers,
     "MSX, STP, en PCX, PNG, SIXEL met --colors: none, fs (Floyd-Steinberg, standaard voor "
     "foto's), atkinson, sierra-lite, bayer4 of bayer8 (ordered)",
     [](CommandLine& line, const std::string& value) -> std::string {
       // One call does both: it tells whether the name is known and puts the method in the line.
       if (DitherMethodNamed(value, line.dither)) return "";
       return "--dither: " + DitherMethodNames() + "; niet " + value;
     }},
    {0, "level", "N", true, IsStp, "digitize level voor STP (0 - 255)",
     [](CommandLine& line, const std::string& value) -> std::string {
       const std::optional<int> level = Number(value);
       if (!level || !DigitizeLevelValid(*level)) return "--level: digitize level is 0 - 255, niet " + value;
       line.answers.digitize_level = *level;
       return "";
     }},
    {0, "max-size", "N", true, nullptr, "het grootste plaatje: pixels per zijde (standaard 32768; ook MURV_MAX_SIZE)",
     [](CommandLine& line, const std::string& value) -> std::string {
       line.largest_side = BudgetFigure(value);
       if (!line.largest_side) return "--max-size: geen aantal pixels: " + value;
       return "";
     }},
    {0, "max-pixels", "N", true, nullptr, "het grootste plaatje: pixels in totaal, K, M of G erachter mag (standaard 256M; ook MURV_MAX_PIXELS)",
     [](CommandLine& line, const std::string& value) -> std::string {
       line.largest_area = BudgetFigure(value);
       if (!line.largest_area) return "--max-pixels: geen aantal pixels: " + value;
       return "";
     }},
    {'s', "size", "BxH", true, nullptr, "het vak waarin het plaatje past: 800x600, 800x of x600 (houdt de vorm)",
     [](CommandLine& line, const std::string& value) -> std::string {
       GeometryRequest& geometry = line.answers.geometry;
       if (!ParseBoxSize(value, geometry.box_width, geometry.box_height)) {
         return "--size: geen maat BxH (800x600, 800x, x600): " + value;
       }
       // Set after the size has been read, so a refused size does not count as a given box.
       geometry.box_given = true;
       return "";
     }},
    {0, "fit", "WIJZE", true, nullptr, "contain (heel, opgevuld; standaard), cover (vak vol), stretch of none (afgesneden)",
     [](CommandLine& line, const std::string& value) -> std::string {
       static constexpr std::pair<const char*, FitMode> Modes[] = {
           {"contain", FitMode::Contain}, {"cover", FitMode::Cover},
           {"stretch", FitMode::Stretch}, {"none", FitMode::None}};
       // Names are compared exactly: "cover" is found and "COVER" is not, unlike types and
       // destinations, which are put in upper case first.
       for (const auto& [name, mode] : Modes) {
         if (value == name) {
           line.answers.geometry.fit = mode;
           return "";
         }
       }
       return "--fit: contain, cover, stretch of none, niet " + value;
     }},
    {0, "resample", "FILTER", true, nullptr, "nearest, box, linear, cubic, mitchell of catmull-rom (standaard: mitchell, pixel art nearest)",
     [](CommandLine& line, const std::string& value) -> std::string {
       static constexpr std::pair<const char*, ResampleKernel> Kernels[] = {
           {"nearest", ResampleKernel::Nearest},   {"box", ResampleKernel::Box},
           {"linear", ResampleKernel::Linear},     {"cubic", ResampleKernel::Cubic},
           {"mitchell", ResampleKernel::Mitchell}, {"catmull-rom", ResampleKernel::CatmullRom}};
       for (const auto& [name, kernel] : Kernels) {
         if (value == name) {
           line.answers.geometry.kernel = kernel;
           return "";
         }
       }
       return "--resample: nearest, box, linear, cubic, mitchell of catmull-rom, niet " + value;
     }},
    {0, "aspect", "B:H", true, nullptr, "de vorm van een pixel van de bestemming (standaard die van de machine, 1:1 voor bestanden)",
     [](CommandLine& line, const std::string& value) -> std::string {
       line.answers.geometry.pixel_aspect = ParsePixelAspect(value);
       if (!line.answers.geometry.pixel_aspect) return "--aspect: geen verhouding B:H: " + value;
       return "";
     }},
    {0, "background", "KLEUR", true, nullptr, "de kleur van de rand en van doorzichtige pixels: #rrggbb of een naam (standaard zwart)",
     [](CommandLine& line, const std::string& value) -> std::string {
       line.answers.geometry.background = ParseColour(value);
       if (!line.answers.geometry.background) return "--background: geen kleur (#rrggbb, black, white, ...): " + value;
       return "";
     }},
    {0, "depth", "BITS", true, IsPcx, "PCX: 8 (standaard; 256 kleuren, zoals oude programma's lezen) of 24 (elke kleur)",
     [](CommandLine& line, const std::string& value) -> std::string {
       if (value != "8" && value != "24") return "--depth: 8 of 24, niet " + value;
       // The text is known to be "8" or "24" here, so anything that is not "24" means 8 bits.
       line.pcx_true_colour = value == "24";
       return "";
     }},
    {0, "protocol", "PROTOCOL", false, ShowsOnTheTerminal,
     "SCHERM en TERM: hoe de terminal het plaatje krijgt: kitty, iterm, sixel of blocks (standaard: wat de terminal zegt)",
     [](CommandLine& line, const std::string& value) -> std::string {
       // This option is not tied to --to. Without a destination it is accepted as it is, and with
       // one ShowsOnTheTerminal decides whether it applies.
       line.protocol = ProtocolNamed(value);
       if (!line.protocol) return "--protocol: kitty, iterm, sixel of blocks, niet " + value;
       return "";
     }},
    {0, "cells", "KxR", true, IsTerminal, "TERM: het vak van een plaatje in tekens: 80x24, 40x of x12 (standaard het venster)",
     [](CommandLine& line, const std::string& value) -> std::string {
       // The order of the tests matters: the columns and rows are compared with the limit after
       // ParseBoxSize has accepted the text.
       if (!ParseBoxSize(value, line.cell_columns, line.cell_rows) || line.cell_columns > 10000 ||
           line.cell_rows > 10000) {
         return "--cells: geen maat KxR in tekens (80x24, 40x, x12): " + value;
       }
       return "";
     }},
    {0, "grid", nullptr, true, IsTerminal, "TERM: de plaatjes naast elkaar, met hun naam eronder",
     [](CommandLine& line, const std::string&) -> std::string {
       line.grid = true;
       return "";
     }},
    {'y', "yes", nullptr, true, nullptr, "bestaande bestanden vervangen; een bestand zonder MSX header als MSX lezen",
     [](CommandLine& line, const std::string&) -> std::string {
       // One option answers two questions: whether a file may be replaced and whether a file
       // without header is MSX.
       line.answers.replace_existing = true;
       line.answers.read_without_msx_header = true;
       return "";
     }},
    {0, "no-sync", nullptr, false, nullptr, "een vervangen bestand niet eerst naar de schijf schrijven (sneller, voor kladwerk)",
     [](CommandLine& line, const std::string&) -> std::string {
       line.no_sync = true;
       return "";
     }},
    {'q', "quiet", nullptr, true, nullptr, "alleen foutmeldingen",
     [](CommandLine& line, const std::string&) -> std::string {
       line.quiet = true;
       return "";
     }},
    {'j', "jobs", "N", true, nullptr, "N plaatjes tegelijk converteren; 0 is een per processor (standaard 1)",
     [](CommandLine& line, const std::string& value) -> std::string {
       const std::optional<int> jobs = Number(value);
       // 0 passes on purpose and is stored as 0, which the help explains as one job per processor.
       if (!jobs || *jobs > 1024) return "--jobs: een aantal van 0 tot 1024, niet " + value;
       line.jobs = *jobs;
       return "";
     }},
    {'h', "help", nullptr, false, nullptr, "deze hulp",
     [](CommandLine& line, const std::string&) -> std::string {
       // Sets the mode and does not stop the parsing, so a wrong word further on is still reported
       // instead of the help.
       line.mode = RunMode::OptionHelp;
       return "";
     }},
    {0, "version", nullptr, false, nullptr, "de versie",
     [](CommandLine& line, const std::string&) -> std::string {
       // Help wins over version in either order: after --help this leaves the mode alone, and a
       // later --help overwrites Version.
       if (line.mode != RunMode::OptionHelp) line.mode = RunMode::Version;
       return "";
     }},
};

const Option* FindShort(char name) {
  for (const Option& option : Options) {
    if (option.short_name == name) return &option;
  }
  return nullptr;
}

// The full name is needed, without the dashes; a shortened one such as "pal" finds nothing. The
// pointer stays valid, as the table lives as long as the program.
const Option* FindLong(const std::string& name) {
  for (const Option& option : Options) {
    if (name == option.long_name) return &option;
  }
  return nullptr;
}

std::string Named(const Option& option) { return std::string("--") + option.long_name; }

// Whether a source type keyword is a screen 5, 6, 7, 10 or 11 picture, the ones that may come
// with a palette file.
bool ReadsPaletteFile(const std::string& type) {
  PictureInfo probe;
  // The MSX part is looked at after the keyword was accepted and the kind proved to be MSX; the
  // tests must keep this order.
  return ApplyTypeKeyword(type, probe) && probe.SourceKind == SourceKind::Msx &&
         (MsxPart(probe).MsxMode == MsxMode::Screen5 || MsxPart(probe).MsxMode == MsxMode::Screen6 ||
          MsxPart(probe).MsxMode == MsxMode::Screen7 || MsxPart(probe).MsxYjkPalette);
}

// Without --to, the extension of --output names the destination: the extensions the dialog
// knows its files by, and .sixel.
std::string DestinationFromOutputName(CommandLine& line) {
  const std::string& name = line.answers.output_name;
  // A destination from --to goes before the extension, so "--to PNG -o picture.dat" is written as
  // PNG.
  if (line.destination != nullptr || name.empty()) return "";
  // Standard output has no extension that could name the destination.
  if (name == "-") return "--output - heeft --to nodig (" + DestinationList() + ")";
  // A destination's own extension names it; otherwise the type the extension stands for, so
  // NAME.SR5 is written as the screen 5 it would be read as.
  const std::string extension = UpperCased(SplitFileName(name).extension);
  // The extension comes with its dot, so a length of 1 is a name that ends in a dot. Such a name
  // gives no destination, like a name without extension.
  line.destination = extension.size() > 1 ? DestinationForExtension(extension.substr(1)) : nullptr;
  const std::optional<std::string> type =
      extension == ".SIXEL" ? std::optional<std::string>("SIXEL")
                            : extension.size() > 1 ? TypeForExtension(extension.substr(1)) : std::nullopt;
  // The second attempt, for an extension that is no destination's own: the type keyword it stands
  // for is looked up as a destination.
  if (line.destination == nullptr && type) line.destination = FindDestination(*type);
  if (line.destination == nullptr) {
    return "de extensie van " + name + " noemt geen bestemming; geef --to (" + DestinationList() + ")";
  }
  return "";
}

// The checks that need the whole command line.
std::string CheckTogether(CommandLine& line, const std::vector<const Option*>& given) {
  // Must come first: it may fill in the destination, and that decides which of the two sets of
  // rules below applies.
  if (std::string problem = DestinationFromOutputName(line); !problem.empty()) return problem;
  if (line.destination == nullptr) {
    // Without a destination applies_to cannot be judged, so here it is just the batch-only options
    // that are refused. The first one typed is named.
    for (const Option* option : given) {
      if (option->batch_only) return "optie " + Named(*option) + " alleen met --to";
    }
    // "MURV [plaatje [type]]": a second argument is a type keyword, and there is no third.
    if (line.arguments.size() >= 2) {
      PictureInfo probe;
      if (!ApplyTypeKeyword(UpperCased(line.arguments[1]), probe)) {
        return "geen type plaatje: " + line.arguments[1] + " (" + TypeList() + ")";
      }
      // Tested after the type, so with three words an unknown second word is the one reported.
      if (line.arguments.size() > 2) return "te veel woorden na het plaatje: " + line.arguments[2];
      // A type given with --type goes before the second word, although that word must still be a
      // valid type.
      if (line.type.empty()) line.type = UpperCased(line.arguments[1]);
    }
    return "";
  }
  const DestinationChoice& destination = *line.destination;
  for (const Option* option : given) {
    // An option without a test applies everywhere. With "--to PNG --magnify 2" IsSixel says no,
    // and the message names both the option and the destination.
    if (option->applies_to != nullptr && !option->applies_to(destination)) {
      return "optie " + Named(*option) + " geldt niet voor bestemming " + destination.answer;
    }
  }
  if (line.arguments.empty()) return "geen plaatje gegeven";
  if (line.arguments.size() > 1) {
    // One name cannot serve several pictures, and this includes "-" for standard output. TERM gets
    // its "-" after these checks and so may have many pictures.
    if (!line.answers.output_name.empty()) return "--output kan alleen met een plaatje";
    // Unset and "" are treated alike here: writing no palette file is fine for any number of
    // pictures.
    if (line.answers.palette_file_out.value_or("") != "") return "--palette-out kan alleen met een plaatje";
  }
  // The type of each source is known once its first bytes are read; here only what the
  // names and --type tell.
  bool any_palette_source = false;
  // Stays true while the type of every source could be told; the two palette checks at the end
  // give no verdict without it.
  bool all_known = true;
  // The type follows from the extension: many sources share few extensions.
  std::map<std::string, std::string> type_by_extension;
  for (const std::string& source : line.arguments) {
    // The new entry starts with an empty type, and the flag tells whether it still has to be
    // worked out. Extensions are compared as written, so "sc5" and "SC5" each get an entry.
    const auto [known, added] = type_by_extension.try_emplace(SplitFileName(source).extension);
    if (added) known->second = SourceType(source, line.type);
    const std::string& type = known->second;
    // With an unknown source among them the palette options are let through, since that source may
    // yet turn out to be a screen 5 picture.
    if (type.empty()) all_known = false;
    if (ReadsPaletteFile(type)) any_palette_source = true;
  }
  // Standard input can be read to its end once; a second "-" would find nothing left.
  if (std::count(line.arguments.begin(), line.arguments.end(), StandardInputName) > 1) {
    return "standaard invoer (-) kan maar een keer";
  }
  // A picture from standard input has no file name to make a default output name from.
  if (std::find(line.arguments.begin(), line.arguments.end(), StandardInputName) != line.arguments.end() &&
      line.answers.output_name.empty() && WritesAFile(destination)) {
    return "een plaatje van standaard invoer (-) heeft --output nodig";
  }
  // A palette file is a source's, or the one a picture goes to on a screen with registers.
  if (line.answers.source_palette_file && !any_palette_source && all_known &&
      !HasPaletteFile(destination)) {
    // Only a file, or "-", leads here: "default" and "best" are kept in line.palette and leave
    // source_palette_file unset.
    return "optie --palette geldt alleen voor MSX screen 5, 6, 7, 10 en 11 plaatjes en bestemmingen";
  }
  // Bank 0 is also the value without the option, so an explicit 0 is accepted with any picture. A
  // destination with a palette does not help here, because the bank is about reading.
  if (line.answers.palette_bank != 0 && !any_palette_source && all_known) {
    return "optie --palette-bank geldt alleen voor MSX screen 5, 6, 7, 10 en 11 plaatjes";
  }
  return "";
}

}  // namespace

// Works from left to right and stops at the first error. The caller must look at the error before
// anything else in the result: the other fields then hold whatever was read so far, and the mode
// may already be Batch.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  std::vector<const Option*> given;
  bool options_ended = false;
  auto take = [&](const Option& option, const std::string& value) {
    // Options are remembered in the order typed, for the checks that have to wait until the
    // destination is known.
    given.push_back(&option);
    if (line.error.empty()) line.error = option.take(line, value);
  };
  // The index also moves inside the loop, when an option takes the next word as its value.
  for (size_t index = 0; index < arguments.size() && line.error.empty(); ++index) {
    const std::string& argument = arguments[index];
    // A single "-" has length 1 and so counts as a source, standard input. After "--" every word
    // is a source, whatever it starts with.
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      line.arguments.push_back(argument);
    } else if (argument == "--") {
      options_ended = true;
    } else if (argument[1] == '-') {
      const size_t equals = argument.find('=');
      // For "--size=800x600" the sign is at 6, so four characters from position 2 give "size". The
      // first equals sign is the one that counts: "--palette-lock=0=#000000" keeps "0=#000000" as
      // its value.
      const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      const Option* option = FindLong(name);
      if (option == nullptr) {
        line.error = "onbekende optie: --" + name;
      } else if (option->value_name == nullptr) {
        if (equals != std::string::npos) {
          line.error = "optie " + Named(*option) + " neemt geen waarde";
        } else {
          take(*option, "");
        }
      } else if (equals != std::string::npos) {
        // The value may be empty, as in "--output="; it is up to the row of the option to refuse
        // that.
        take(*option, argument.substr(equals + 1));
      } else if (index + 1 < arguments.size()) {
        // The next word is taken whatever it looks like. That makes "--output -" work, and it also
        // makes "--output --quiet" use "--quiet" as the name.
        take(*option, arguments[++index]);
      } else {
        line.error = "optie " + Named(*option) + " heeft een waarde nodig";
      }
    } else {
      // Short options, possibly several in one argument; one that takes a value takes
      // the rest of the argument or the next one.
      for (size_t position = 1; position < argument.size() && line.error.empty(); ++position) {
        const Option* option = FindShort(argument[position]);
        if (option == nullptr) {
          line.error = std::string("onbekende optie: -") + argument[position];
        } else if (option->value_name == nullptr) {
          take(*option, "");
        } else if (position + 1 < argument.size()) {
          take(*option, argument.substr(position + 1));
          // The rest of the word was the value and must not be read as more option letters.
          break;
        } else if (index + 1 < arguments.size()) {
          take(*option, arguments[++index]);
        } else {
          line.error = std::string("optie -") + argument[position] + " heeft een waarde nodig";
        }
      }
    }
  }
  if (!line.error.empty()) return line;
  // Help and version skip the checks on the whole line, so they work without a picture or a
  // destination.
  if (line.mode == RunMode::OptionHelp || line.mode == RunMode::Version) return line;
  line.error = CheckTogether(line, given);
  // Looked at after CheckTogether, which may have found the destination in the name of the output
  // file.
  if (line.destination != nullptr) line.mode = RunMode::Batch;
  // TERM shows the pictures on standard output, and nothing else there: no report, no
  // notes (what went wrong still goes to standard error).
  if (line.destination != nullptr && IsTerminal(*line.destination)) {
    // Filled in after the checks, because the rule that --output goes with one picture would
    // otherwise refuse a series on the terminal.
    line.answers.output_name = "-";
    line.quiet = true;
  }
  return line;
}

// Lays three sources over each other: the built-in limits, then the environment, then the options,
// each replacing what came before. The line itself is not changed, so the caller has to put the
// result in line.answers.budget before ApplyCommandLine reads it.
std::string ChooseBudget(const CommandLine& line, const Environment& environment, PictureBudget& budget) {
  budget = PictureBudget{};
  // Each variable is paired with the address of the figure it sets, so the loop writes straight
  // into the budget.
  const std::pair<const char*, int64_t*> settings[] = {
      {MaximumSideVariable, &budget.largest_side}, {MaximumAreaVariable, &budget.largest_area}};
  for (const auto& [name, figure] : settings) {
    const std::string value = environment.GetEnv(name);
    // A variable that is set but empty counts as not set.
    if (value.empty()) continue;
    const std::optional<int64_t> taken = BudgetFigure(value);
    // A wrong variable is an error even when an option would replace its figure, since the options
    // are looked at afterwards.
    if (!taken) return std::string(name) + ": geen aantal pixels: " + value;
    *figure = *taken;
  }
  if (line.largest_side) budget.largest_side = *line.largest_side;
  if (line.largest_area) budget.largest_area = *line.largest_area;
  return "";
}

std::string UsageMessage(const std::string& error) {
  // The error quotes the arguments, which may hold anything.
  std::string text = "murv: " + PrintableLines(error);
  // The text holds at least "murv: ", so back() has a character to read. An error that already
  // ends its line gets no second line end.
  if (text.back() != '\n') text += "\n";
  return text + "murv --help toont de opties\n";
}

std::string VersionText() {
  std::string text = "murv 2.1\n";
  for (const std::string& library : {PngLibraryVersion(), JpegLibraryVersion(), GifLibraryVersion(),
                                     WebpLibraryVersion(), TiffLibraryVersion(), HeifLibraryVersion(),
                                     SdlLibraryVersion(), ColourLibraryVersion(), LcmsLibraryVersion()}) {
    text += "  " + library + "\n";
  }
  return text;
}

// The lists come from the tables of options, destinations and types, so a new row appears here by
// itself. The lines of running text are fixed and have to be kept up to date by hand.
std::string OptionHelpText() {
  std::string text =
      "murv 2.1: toont en converteert PCX, sixel, MSX, PNG, JPEG en GIF plaatjes\n"
      "\nGebruik:\n"
      "  murv [plaatje [type]]                    vraagt alles, zoals altijd\n"
      "  murv --to BESTEMMING [opties] plaatje... converteert zonder vragen\n"
      "  murv -o NAAM.EXT [opties] plaatje        de extensie kiest de bestemming\n"
      "  murv help                                het oude help scherm\n"
      "\nOpties:\n";
  for (const Option& option : Options) {
    // Four spaces take the place of "-x, ", so that the long names stand under each other.
    std::string names = option.short_name != 0 ? std::string("-") + option.short_name + ", " : "    ";
    names += Named(option);
    if (option.value_name != nullptr) names += std::string(" ") + option.value_name;
    // Only shorter names are padded, because resize would cut off a longer one. "-r, --region
    // X1,X2,Y1,Y2" has 24 characters and gets two spaces; "    --palette-lock N=#RRGGBB,..." has
    // 32 and pushes its help to the right.
    if (names.size() < 26) names.resize(26, ' ');
    text += "  " + names + " " + option.help + "\n";
  }
  text += "\nBestemmingen: " + DestinationList() + "\n";
  for (const DestinationChoice* choice : Destinations()) {
    std::string names = choice->answer;
    // An empty extension means there is none to show, and the brackets are left out.
    if (choice->extension[0] != '\0') names += std::string(" (.") + choice->extension + ")";
    if (names.size() < 15) names.resize(15, ' ');
    text += "  " + names + " " + choice->help + "\n";
  }
  text += "Types (zonder --type zeggen de eerste bytes van het bestand het type, de extensie\n"
          "  waar die het niet kunnen):\n";
  for (const SourceTypeEntry* type : SourceTypes()) {
    std::string keyword = type->keyword;
    if (keyword.size() < 15) keyword.resize(15, ' ');
    text += "  " + keyword + " " + type->help + TypeExtensions(*type) + "\n";
  }
  text += "  Interlace paren S50/S51 ... SC0/SC1, R50/R51 ... RC0/RC1: beide helften samen.\n"
          "Standaard heet de uitvoer als het plaatje, met de extensie van de bestemming, in de\n"
          "huidige map (of --output-dir). - als plaatje is standaard invoer.\n"
          "Een plaatje waarvan de naam met - begint staat na --.\n"
          "\nAfsluitcode: 0 alles gelukt, 1 een plaatje mislukt, 2 fout in de opdracht.\n";
  return text;
}

// Runs for a picture whose size and colours are known, and needs a destination in the line, which
// is used without a test. Returns "" or the reason for refusing the picture; after a refusal the
// settings are partly filled and should not be used.
std::string ApplyCommandLine(const CommandLine& line, const PictureInfo& picture, OutputSettings& settings) {
  // Comes first because the frame and the default region below are worked out from the settings it
  // fills.
  ApplyDestination(*line.destination, settings);
  // Numbers beyond the budget's side make no region.
  auto field = [&line](size_t index, int default_value) -> int32_t {
    if (!line.region[index]) return default_value;
    // Columns and rows count from 1, so the 0 put in place of a number that is too large is not a
    // valid one for RegionValid.
    return *line.region[index] > line.answers.budget.largest_side ? 0 : *line.region[index];
  };
  // A picture larger than an MSX screen is fitted into it, whole; one the screen holds
  // keeps the dialog's region, and so does every picture when it is not to be scaled.
  const DestinationFrame frame = FrameOf(settings);
  const bool fitted = frame.screen && line.answers.geometry.fit != FitMode::None;
  // One side that sticks out is enough. On a frame of, say, 256 by 212 a picture of 640 by 200 is
  // larger, so its default region becomes all 640 columns and 200 rows, ready to be scaled down.
  const bool larger = picture.Columns > frame.width || picture.Rows > frame.height;
  settings.FirstColumn = field(0, 1);
  settings.LastColumn = field(1, fitted && larger ? picture.Columns : DefaultLastColumn(picture, settings));
  settings.FirstRow = field(2, 1);
  settings.LastRow = field(3, fitted && larger ? picture.Rows : DefaultLastRow(picture, settings));
  // A region larger than the screen is fitted too: only its numbers are checked.
  OutputSettings region = settings;
  // The kind is changed in the copy alone; the settings must keep the real destination for the
  // rest of the conversion.
  if (fitted) region.DestinationKind = DestinationKind::Pcx;
  if (!RegionValid(region)) return RegionRefused;

  // Neutral values for every destination; the sixel branch below replaces them.
  settings.HorizontalMagnification = 1;
  settings.VerticalMagnification = 1;
  settings.SixelDevice = SixelDevice::None;
  if (settings.DestinationKind == DestinationKind::Sixel) {
    // Sixel lines have no length of their own: a batch run takes them as long as the
    // budget's side.
    const int horizontal = line.horizontal_magnification.value_or(1);
    // First and last column both belong to the region, hence the + 1: columns 11 to 310 at 3 times
    // give 300 * 3 = 900. The product is made in 64 bits, because a budget raised with --max-size
    // allows widths that would overflow an int when multiplied by up to 255.
    const int64_t width = int64_t{settings.LastColumn - settings.FirstColumn + 1} * horizontal;
    if (width > line.answers.budget.largest_side) {
      return "--magnify: de sixel regels worden " + std::to_string(width) +
             " breed; de grens is " + std::to_string(line.answers.budget.largest_side) + "\n";
    }
    // Fits in the byte, as the --magnify option lets through at most 255.
    settings.HorizontalMagnification = static_cast<uint8_t>(horizontal);
    settings.VerticalMagnification = static_cast<uint8_t>(line.vertical_magnification.value_or(1));
    // This time the real picture is used, so a device can be refused for its colours although its
    // name was accepted on the command line. The call also stores the device in the settings.
    if (ChooseSixelDevice(line.device, picture, settings.SixelDevice) != DeviceVerdict::Accepted) {
      return TooManyColours;
    }
  }
  // The dialog asks about inversion only for monochrome pictures.
  settings.Inverse = picture.Monochrome && line.inverse;
  settings.Palette = line.palette;
  settings.Dither = line.dither;
  settings.LockedColours = line.locked_colours;
  settings.TmsPalette = line.tms_palette;
  // The --colors option accepts up to 256, one more than a byte holds, so the field needs its 16
  // bits.
  settings.Colours = static_cast<uint16_t>(line.colours);
  settings.PcxTrueColour = line.pcx_true_colour;
  return "";
}

}  // namespace murv
