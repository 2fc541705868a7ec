#include "picture/registry.h"

namespace murv {

const DestinationChoice* FindDestination(const std::string& keyword) {
  for (const DestinationChoice* candidate : Destinations()) {
    if (keyword == candidate->answer) return candidate;
  }
  return nullptr;
}

const DestinationChoice* DestinationOf(const OutputSettings& settings) {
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
  if (choice.kind == DestinationKind::Msx) {
    settings.MsxMode = choice.mode;
    settings.MsxCopyForm = choice.copy_form;
    settings.MsxYjkPaletteScreen = choice.yjk_palette_screen;
  }
}

}  // namespace murv
