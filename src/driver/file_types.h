// What a source file is, from its first bytes: the registry's signatures, one for each
// format that has one. The extension decides only where the bytes cannot (the COPY-form
// screens and stamps, which begin with their width), and which screen a BSAVE file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "picture/registry.h"

namespace murv {

// The type keyword the bytes stand for, or "" when no signature matches. A BSAVE file gives
// "BSAVE", a compressed MSX screen (0xFD) "MSXFD": which screen it holds, only its name tells.
std::string TypeFromBytes(std::span<const uint8_t> head);

// What a batch run reads a source as.
struct SourceTypeVerdict {
  std::string type;   // the type keyword; "" when the source cannot be read
  std::string note;   // one line when bytes and extension disagree, else ""
  std::string error;  // why it cannot be read, else ""
};
// `name` as shown in the messages, `extension_type` the type its extension stands for ("").
SourceTypeVerdict DecideSourceType(const std::string& name, const std::string& extension_type,
                                   std::span<const uint8_t> head);

}  // namespace murv
