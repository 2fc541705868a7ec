#include "picture/registry.h"

#include <algorithm>
#include <string_view>

namespace murv {

const DestinationChoice* FindDestination(const std::string& keyword) {
  for (const DestinationChoice* candidate : Destinations()) {
    if (keyword == candidate->answer) return candidate;
  }
  return nullptr;
}

const DestinationChoice* DestinationOf(const OutputSettings& settings) {
  if (settings.DestinationKind == DestinationKind::Registered) return settings.Destination;
  for (const DestinationChoice* candidate : Destinations()) {
    if (candidate->kind != settings.DestinationKind) continue;
    if (candidate->kind != DestinationKind::Msx ||
        (candidate->mode == settings.MsxMode && candidate->copy_form == settings.MsxCopyForm &&
         candidate->yjk_palette_screen == settings.MsxYjkPaletteScreen)) {
      return candidate;
    }
  }
  return nullptr;
}

const DestinationChoice* DestinationForExtension(const std::string& extension) {
  for (const DestinationChoice* candidate : Destinations()) {
    if (!extension.empty() && extension == candidate->extension) return candidate;
  }
  return nullptr;
}

bool WritesAFile(const OutputSettings& settings) {
  const DestinationChoice* destination = DestinationOf(settings);
  return destination != nullptr && WritesAFile(*destination);
}

void ApplyDestination(const DestinationChoice& choice, OutputSettings& settings) {
  settings.DestinationKind = choice.kind;
  settings.Destination = choice.kind == DestinationKind::Registered ? &choice : nullptr;
  if (choice.kind == DestinationKind::Msx) {
    settings.MsxMode = choice.mode;
    settings.MsxCopyForm = choice.copy_form;
    settings.MsxYjkPaletteScreen = choice.yjk_palette_screen;
  }
}

const SourceTypeEntry* FindSourceType(const std::string& keyword) {
  for (const SourceTypeEntry* candidate : SourceTypes()) {
    if (keyword == candidate->keyword) return candidate;
  }
  return nullptr;
}

bool HasExtension(const SourceTypeEntry& type, const std::string& extension) {
  const std::string_view list = type.extensions;
  for (size_t start = 0; start < list.size();) {
    const size_t end = std::min(list.find(' ', start), list.size());
    if (!extension.empty() && list.substr(start, end - start) == extension) return true;
    start = end + 1;
  }
  return false;
}

const SourceTypeEntry* SourceTypeForExtension(const std::string& extension) {
  std::string key = extension;
  for (char& character : key) {
    if (character >= 'a' && character <= 'z') character = static_cast<char>(character - 'a' + 'A');
  }
  for (const SourceTypeEntry* candidate : SourceTypes()) {
    if (HasExtension(*candidate, key)) return candidate;
  }
  return nullptr;
}

}  // namespace murv
