#include "driver/source_selection.h"

#include <array>
#include <string_view>
#include <utility>

#include "console/answers.h"
#include "platform/program_end.h"
#include "platform/files.h"

namespace murv {

std::string UpperCased(std::string text) {
  for (char& character : text) {
    if (character >= 'a' && character <= 'z') character = static_cast<char>(character - 'a' + 'A');
  }
  return text;
}

void PrintHelp(Console& console) {
  static constexpr const char* Lines[] = {
      "V2.1",
      "Commando regel syntax:",
      "  MURV [plaatje [type]]",
      "waarbij",
      "    plaatje is file voor conversie of display",
      "    type is: sixel, MSX*C, MSX*S, STP, PCX, PCT",
      "      en MSX-screen mode * is: 5,6,7,8,12",
      "MURV help : toont dit help scherm",
  };
  std::string text = "\n";
  for (const char* line : Lines) {
    text += line;
    text += "\n\n";
  }
  console.Write(text);
}

std::optional<std::string> TypeForExtension(const std::string& extension) {
  // The screens of the painting program that saves its screens behind 0xFD (compressed)
  // or 0xFE (plain): SR5 to SR8, SRA (screens 10 and 11) and SRC (screen 12); S10, SCA
  // and S11 are BSAVE screens 10 and 11. Interlaced pictures are two pages, 0 and 1:
  // S50/S51 ... SC0/SC1 as BSAVE files, R50/R51 ... RC0/RC1 as the painting program's.
  static constexpr std::pair<const char*, const char*> Table[] = {
      {"PCX", "PCX"},   {"PCC", "PCX"},   {"SXL", "SIXEL"}, {"SLS", "SIXEL"}, {"SIX", "SIXEL"},
      {"SC8", "MSX8S"}, {"PIC", "MSX8S"}, {"SC7", "MSX7S"}, {"SC6", "MSX6S"}, {"SC5", "MSX5S"},
      {"CC5", "MSX5C"}, {"CC6", "MSX6C"}, {"CC7", "MSX7C"}, {"CC8", "MSX8C"}, {"STP", "STP"},
      {"SCC", "MSX12S"}, {"SRS", "MSX12S"}, {"S12", "MSX12S"}, {"PNG", "PNG"},   {"JPG", "JPEG"},  {"JPEG", "JPEG"},
      {"GIF", "GIF"},   {"WEBP", "WEBP"}, {"HEIC", "HEIC"}, {"HEIF", "HEIC"}, {"HIF", "HEIC"},
      {"AVIF", "AVIF"}, {"TIF", "TIFF"},  {"TIFF", "TIFF"}, {"BMP", "BMP"},   {"DIB", "BMP"},
      {"TGA", "TGA"},   {"SC2", "MSX2S"}, {"SC4", "MSX4S"},
      {"SR5", "MSX5S"},  {"SR6", "MSX6S"},  {"SR7", "MSX7S"},  {"SR8", "MSX8S"},  {"SRA", "MSX10S"},
      {"SRC", "MSX12S"}, {"S10", "MSX10S"}, {"S11", "MSX10S"}, {"SCA", "MSX10S"},
      {"SCB", "MSX10S"},
      {"S50", "MSX5S"},  {"S51", "MSX5S"},  {"S60", "MSX6S"},  {"S61", "MSX6S"},  {"S70", "MSX7S"},
      {"S71", "MSX7S"},  {"S80", "MSX8S"},  {"S81", "MSX8S"},  {"SA0", "MSX10S"}, {"SA1", "MSX10S"},
      {"SC0", "MSX12S"}, {"SC1", "MSX12S"},
      {"R50", "MSX5S"},  {"R51", "MSX5S"},  {"R60", "MSX6S"},  {"R61", "MSX6S"},  {"R70", "MSX7S"},
      {"R71", "MSX7S"},  {"R80", "MSX8S"},  {"R81", "MSX8S"},  {"RA0", "MSX10S"}, {"RA1", "MSX10S"},
      {"RC0", "MSX12S"}, {"RC1", "MSX12S"},
  };
  const std::string key = UpperCased(extension);
  if (key == "PCT") return std::string("PCT");
  for (const auto& [table_extension, type] : Table) {
    if (key == table_extension) return std::string(type);
  }
  return std::nullopt;
}

bool InterlacedExtension(const std::string& extension) {
  const std::string key = UpperCased(extension);
  return key.size() == 3 && (key[0] == 'S' || key[0] == 'R') &&
         std::string_view("5678AC").find(key[1]) != std::string_view::npos &&
         (key[2] == '0' || key[2] == '1') && TypeForExtension(key).has_value();
}

bool ApplyTypeKeyword(const std::string& keyword, PictureInfo& picture) {
  struct MsxType {
    const char* keyword;
    MsxMode mode;
    bool copy_form;
    bool yjk_palette = false;
  };
  static constexpr MsxType MsxTypes[] = {
      {"MSX5S", MsxMode::Screen5, false}, {"MSX6S", MsxMode::Screen6, false},
      {"MSX7S", MsxMode::Screen7, false}, {"MSX8S", MsxMode::Screen8, false},
      {"MSX12S", MsxMode::Screen12, false}, {"MSX5C", MsxMode::Screen5, true},
      {"MSX6C", MsxMode::Screen6, true},  {"MSX7C", MsxMode::Screen7, true},
      {"MSX8C", MsxMode::Screen8, true},  {"STP", MsxMode::Stp, true},
      // Screens 10 and 11 hold the same bytes: one type for both.
      {"MSX10S", MsxMode::Screen12, false, true}, {"MSX11S", MsxMode::Screen12, false, true},
      {"MSX2S", MsxMode::Screen2, false}, {"MSX4S", MsxMode::Screen4, false},
  };
  if (keyword == "PCX") {
    picture.SourceKind = SourceKind::Pcx;
    return true;
  }
  if (keyword == "PCT") {
    picture.SourceKind = SourceKind::DynamicPublisher;
    return true;
  }
  if (keyword == "SIXEL") {
    picture.SourceKind = SourceKind::Sixel;
    return true;
  }
  static constexpr std::pair<const char*, SourceKind> LibraryTypes[] = {
      {"PNG", SourceKind::Png},   {"JPEG", SourceKind::Jpeg}, {"GIF", SourceKind::Gif},
      {"WEBP", SourceKind::Webp}, {"HEIC", SourceKind::Heif}, {"AVIF", SourceKind::Heif},
      {"TIFF", SourceKind::Tiff}, {"BMP", SourceKind::Bmp},   {"TGA", SourceKind::Tga}};
  for (const auto& [type_keyword, kind] : LibraryTypes) {
    if (keyword == type_keyword) {
      picture.SourceKind = kind;
      return true;
    }
  }
  for (const MsxType& type : MsxTypes) {
    if (keyword == type.keyword) {
      picture.SourceKind = SourceKind::Msx;
      picture.MsxMode = type.mode;
      picture.MsxCopyForm = type.copy_form;
      picture.MsxYjkPalette = type.yjk_palette;
      if (type.mode == MsxMode::Stp) picture.Monochrome = true;
      return true;
    }
  }
  return false;
}

std::string SourceType(const std::string& name, const std::string& given_type) {
  PictureInfo probe;
  if (!given_type.empty() && ApplyTypeKeyword(UpperCased(given_type), probe)) return UpperCased(given_type);
  const SplitName parts = SplitFileName(name);
  if (parts.extension.size() > 1) {
    if (std::optional<std::string> type = TypeForExtension(parts.extension.substr(1))) return *type;
  }
  return "";
}

std::string InterlacePartner(const std::string& name) {
  std::string partner = name;
  if (!partner.empty()) partner.back() = partner.back() == '0' ? '1' : '0';
  return partner;
}

void DescribeSource(const std::string& name, const std::string& type, PictureInfo& picture,
                    BaseNameLength length) {
  const SplitName parts = SplitFileName(name);
  const std::string extension = parts.extension.empty() ? "" : parts.extension.substr(1);
  picture.Monochrome = false;
  ApplyTypeKeyword(type, picture);
  // A page of a pair is read with its partner when its type is the one its name says.
  picture.MsxInterlaced = InterlacedExtension(extension) && TypeForExtension(extension) == type;
  if (length == BaseNameLength::Whole) {
    picture.BaseName = parts.name;
    // A name without extension, standard input ("-") among them, is shown as it is.
    picture.Extension = extension.empty() ? "" : "." + UpperCased(extension);
  } else {
    picture.BaseName = parts.name.substr(0, 8);
    picture.Extension = ("." + UpperCased(extension)).substr(0, 4);
  }
}

std::string SelectSource(Console& console, const std::vector<std::string>& arguments,
                         PictureInfo& picture, const std::string& given_type) {
  if (arguments.size() == 1 && (arguments[0] == "help" || arguments[0] == "HELP")) {
    PrintHelp(console);
    throw ProgramEnd{0};
  }
  std::string name;
  if (arguments.empty()) {
    console.Write("Naam van bestand met plaatje? ");
    name = ReadAnswer(console, OnEndOfInput::ActAsEscape, MaximumFileNameLength);
    if (name.empty() || name == EscapeAnswer) throw ProgramEnd{0};
  } else {
    name = arguments[0].substr(0, MaximumFileNameLength);
  }

  std::string type = SourceType(name, given_type);
  while (type.empty()) {
    console.Write("Type plaatje? ");
    std::string answer = ReadAnswer(console);
    if (answer.empty() || answer == EscapeAnswer) throw ProgramEnd{0};
    PictureInfo probe;
    if (ApplyTypeKeyword(answer, probe)) type = answer;
  }
  DescribeSource(name, type, picture);
  return name;
}

}  // namespace murv
