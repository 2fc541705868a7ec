#include "platform/program_end.h"
#include "platform/console.h"

namespace murv {

int ScriptedConsole::ReadKey(OnEndOfInput on_end) {
  if (key_pressed_) {
    key_pressed_ = false;
    return pressed_key_;
  }
  if (keys_.empty()) {
    if (on_end == OnEndOfInput::ActAsEscape) return key::Escape;
    transcript_ += "[end of input]";
    throw ProgramEnd{1};
  }
  const unsigned char byte = static_cast<unsigned char>(keys_.front());
  keys_.pop_front();
  if (byte == '\n' || byte == '\r') return key::Enter;
  if (byte == 127) return key::Backspace;
  return byte;
}

bool ScriptedConsole::KeyWaiting() {
  ++polls_;
  if (press_after_polls_ >= 0) {
    if (press_after_polls_ == 0) {
      key_pressed_ = true;
      press_after_polls_ = -1;
    } else {
      --press_after_polls_;
    }
  }
  return key_pressed_;
}

void ScriptedConsole::DiscardWaitingKeys() { key_pressed_ = false; }

}  // namespace murv
