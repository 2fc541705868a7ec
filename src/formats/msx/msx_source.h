// What an MSX source's type says of it before a byte is read: the MSX reader's and writer's
// own part of the description of a source, held in its TypePart.
#pragma once

#include "picture/picture_records.h"

namespace murv {

struct MsxSource {
  murv::MsxMode MsxMode = murv::MsxMode::Screen5;
  bool MsxCopyForm = false;
  // Screens 10 and 11: screen 12's YJK groups, where a pixel whose lowest Y bit is set
  // shows palette register Y >> 1 instead (MsxMode is Screen12).
  bool MsxYjkPalette = false;
  // One page of an interlaced pair (.S70 and .S71, ...): the two pages' lines in turn
  // make one picture of twice the height.
  bool MsxInterlaced = false;

  bool operator==(const MsxSource&) const = default;
};

// The MSX part of a source's description (the defaults for a source of another kind).
inline const MsxSource& MsxPart(const SourceDescription& source) {
  return source.TypePart.Get<MsxSource>();
}
inline MsxSource& MsxPart(SourceDescription& source) {
  return source.TypePart.Take<MsxSource>();
}

}  // namespace murv
