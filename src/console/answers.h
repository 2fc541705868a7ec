// The two line editors every question is answered with. The caller writes the prompt.
#pragma once

#include <cstdint>
#include <string>

#include "platform/console.h"

namespace murv {

// The answer ESC gives.
inline const std::string EscapeAnswer(1, static_cast<char>(key::Escape));

// Whether an upper-cased key is one an answer may hold: digits, letters, the backslash
// and "!%&()-.:_".
bool IsAnswerCharacter(int key_code);

// Accepted characters, upper-cased and echoed; Backspace edits; Enter or ESC ends.
// An exhausted answer stream reads as ESC where ESC ends the dialog (ActAsEscape), and
// ends the program where the dialog would otherwise ask for ever (EndProgram).
// Keys beyond max_length characters are ignored.
std::string ReadAnswer(Console& console, OnEndOfInput on_end = OnEndOfInput::ActAsEscape,
                       size_t max_length = 255);

// Digits only, the default on an empty answer, 16-bit arithmetic without overflow check.
int16_t AskNumber(Console& console, int16_t default_value);

}  // namespace murv
