#include "console/answers.h"

#include <cstring>

namespace murv {

namespace {

constexpr char AcceptedSymbols[] = "!%&()-./:\\_";
// Five digits type every number up to 99999; more would only wrap further.
constexpr size_t MaximumDigits = 5;

int UpperCase(int key_code) {
  if (key_code >= 'a' && key_code <= 'z') return key_code - 'a' + 'A';
  return key_code;
}

}  // namespace

bool IsAnswerCharacter(int key_code) {
  if (key_code >= '0' && key_code <= '9') return true;
  if (key_code >= 'A' && key_code <= 'Z') return true;
  return key_code > 0 && key_code < 128 && std::strchr(AcceptedSymbols, key_code) != nullptr;
}

namespace {

void EraseLast(Console& console, std::string& answer) {
  answer.pop_back();
  console.Write("\b \b");
}

}  // namespace

std::string ReadAnswer(Console& console, OnEndOfInput on_end, size_t max_length) {
  std::string answer;
  for (;;) {
    int key_code = UpperCase(console.ReadKey(on_end));
    if (key_code == key::Enter) break;
    if (key_code == key::Escape) {
      console.Write("\n");
      return EscapeAnswer;
    }
    if (key_code == key::Backspace) {
      if (!answer.empty()) EraseLast(console, answer);
    } else if (IsAnswerCharacter(key_code) && answer.size() < max_length) {
      answer.push_back(static_cast<char>(key_code));
      console.Write(std::string_view(&answer.back(), 1));
    }
  }
  console.Write("\n");
  return answer;
}

int16_t AskNumber(Console& console, int16_t default_value) {
  std::string digits;
  for (;;) {
    int key_code = console.ReadKey(OnEndOfInput::EndProgram);
    if (key_code == key::Enter) break;
    if (key_code == key::Backspace) {
      if (!digits.empty()) EraseLast(console, digits);
    } else if (key_code >= '0' && key_code <= '9' && digits.size() < MaximumDigits) {
      digits.push_back(static_cast<char>(key_code));
      console.Write(std::string_view(&digits.back(), 1));
    }
  }
  console.Write("\n");
  if (digits.empty()) return default_value;
  uint16_t value = 0;
  for (char digit : digits) value = static_cast<uint16_t>(value * 10 + (digit - '0'));
  return static_cast<int16_t>(value);
}

}  // namespace murv
