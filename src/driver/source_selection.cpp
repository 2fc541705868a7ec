#include "driver/source_selection.h"

#include <array>
#include <string_view>
#include <utility>

#include "console/answers.h"
#include "formats/msx/msx_source.h"
#include "platform/program_end.h"
#include "picture/registry.h"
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
  const SourceTypeEntry* type = SourceTypeForExtension(extension);
  if (type == nullptr) return std::nullopt;
  return std::string(type->keyword);
}

bool InterlacedExtension(const std::string& extension) {
  const std::string key = UpperCased(extension);
  return key.size() == 3 && (key[0] == 'S' || key[0] == 'R') &&
         std::string_view("5678AC").find(key[1]) != std::string_view::npos &&
         (key[2] == '0' || key[2] == '1') && TypeForExtension(key).has_value();
}

bool ApplyTypeKeyword(const std::string& keyword, PictureInfo& picture) {
  const SourceTypeEntry* type = FindSourceType(keyword);
  if (type == nullptr) return false;
  picture.SourceKind = type->kind;
  if (type->kind == SourceKind::Msx) {
    MsxPart(picture).MsxMode = type->mode;
    MsxPart(picture).MsxCopyForm = type->copy_form;
    MsxPart(picture).MsxYjkPalette = type->yjk_palette;
    if (type->mode == MsxMode::Stp) picture.Monochrome = true;
  }
  return true;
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
  MsxPart(picture).MsxInterlaced = InterlacedExtension(extension) && TypeForExtension(extension) == type;
  if (length == BaseNameLength::Whole) {
    picture.BaseName = parts.name;
    // The name is shown as it was typed; one without extension, standard input ("-")
    // among them, as it is.
    picture.Extension = extension.empty() ? "" : "." + extension;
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
