// Arbitrary bytes as a terminal's answers to the program's queries (kitty's, XTVERSION, the
// graphics and device attributes), alone and as tmux's with the terminal's outside it: the
// protocol is chosen from whatever came, and the pictures made for it are complete.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/terminal_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view answers(reinterpret_cast<const char*>(data), size);
  const std::string_view own = answers.substr(0, size / 2);
  const murv::TerminalAbilities abilities = murv::ParseTerminalAnswers(answers);
  const murv::TerminalRoute route =
      murv::ChooseRoute(murv::ParseTerminalAnswers(own), murv::ParseTerminalAnswers(answers.substr(size / 2)), {});
  murv::HoldsDeviceAttributes(answers);
  murv::SpeaksIterm(abilities.name);
  const std::string text = murv::ForRoute(route, murv::EncodeKitty(answers, {}));
  if (text.size() < size) __builtin_trap();
  murv::EncodeIterm(answers, abilities.largest_width, abilities.largest_height);
  return 0;
}
