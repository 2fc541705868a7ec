#include "driver/file_types.h"

#include <algorithm>
#include <string_view>

#include "console/printable.h"

namespace murv {

namespace {

// The types whose files are BSAVE (or compressed) screens: the MSX screens that are not in
// COPY form.
bool IsBsaveType(const SourceTypeEntry& type) { return type.kind == SourceKind::Msx && !type.copy_form; }

std::string BsaveTypeList() {
  std::string list;
  for (const SourceTypeEntry* type : SourceTypes()) {
    if (!IsBsaveType(*type)) continue;
    if (!list.empty()) list += ", ";
    list += type->keyword;
  }
  return list;
}

}  // namespace

std::string TypeFromBytes(std::span<const uint8_t> head) {
  for (const Signature* signature : Signatures()) {
    if (signature->matches(head)) return signature->type;
  }
  return "";
}

SourceTypeVerdict DecideSourceType(const std::string& name, const std::string& extension_type,
                                   std::span<const uint8_t> head) {
  const std::string shown = Printable(name);
  const std::string bytes_type = TypeFromBytes(head);
  if (bytes_type.empty()) {
    if (extension_type.empty()) return {"", "", "type van " + shown + " onbekend (geef --type)"};
    return {extension_type, "", ""};
  }
  if (bytes_type == "BSAVE" || bytes_type == "MSXFD") {
    const SourceTypeEntry* named = FindSourceType(extension_type);
    if (named != nullptr && IsBsaveType(*named)) return {extension_type, "", ""};
    const char* kind = bytes_type == "BSAVE" ? " is een MSX BSAVE bestand" : " is een gecomprimeerd MSX scherm";
    return {"", "", shown + kind + "; geef het scherm met --type (" + BsaveTypeList() + ")"};
  }
  if (extension_type.empty() || extension_type == bytes_type) return {bytes_type, "", ""};
  return {bytes_type, shown + " is een " + bytes_type + " bestand, geen " + extension_type + ": gelezen als " + bytes_type, ""};
}

}  // namespace murv
