#include "platform/terminal_protocol.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

namespace murv {

namespace {

// The id of kitty's query picture: its answer says "i=31;OK" (or an error).
constexpr std::string_view KittyQueryId = "i=31";
// Base64 bytes a kitty chunk carries at most (a multiple of 4, as all but the last must be).
constexpr size_t KittyChunkSize = 4096;

// The terminals whose XTVERSION name says they show iTerm2's inline images; a terminal that
// also answers kitty's query is sent kitty's pictures.
constexpr std::array<std::string_view, 5> ItermTerminals = {"iTerm2", "WezTerm", "mintty", "Tabby", "rio"};

std::vector<int> Numbers(std::string_view parameters) {
  std::vector<int> numbers;
  size_t start = 0;
  while (start <= parameters.size()) {
    size_t end = parameters.find(';', start);
    if (end == std::string_view::npos) end = parameters.size();
    int value = 0;
    std::from_chars(parameters.data() + start, parameters.data() + end, value);
    numbers.push_back(value);
    start = end + 1;
  }
  return numbers;
}

// The text of a string control (APC ESC _ or DCS ESC P) that starts at `start` with its
// introducer, up to ST (ESC \) or BEL; nothing when it is not complete.
std::optional<std::string_view> ControlString(std::string_view answers, size_t start) {
  const size_t end = answers.find_first_of("\033\a", start + 2);
  if (end == std::string_view::npos) return std::nullopt;
  if (answers[end] == '\033' && (end + 1 >= answers.size() || answers[end + 1] != '\\')) return std::nullopt;
  return answers.substr(start + 2, end - start - 2);
}

// The CSI ? ... answers: device attributes (c) and graphics attributes (S).
void ReadCsiAnswers(std::string_view answers, TerminalAbilities& abilities) {
  size_t start = answers.find("\033[?");
  while (start != std::string_view::npos) {
    const size_t end = answers.find_first_not_of("0123456789;", start + 3);
    if (end == std::string_view::npos) break;
    const std::vector<int> numbers = Numbers(answers.substr(start + 3, end - start - 3));
    if (answers[end] == 'c') {
      // The first number is the terminal's class; the attributes follow.
      abilities.answered = true;
      abilities.sixel = std::find(numbers.begin() + 1, numbers.end(), 4) != numbers.end();
    } else if (answers[end] == 'S' && numbers.size() >= 3 && numbers[0] == 1 && numbers[1] == 0) {
      abilities.colour_registers = std::max(numbers[2], 2);
    } else if (answers[end] == 'S' && numbers.size() >= 4 && numbers[0] == 2 && numbers[1] == 0) {
      abilities.largest_width = numbers[2];
      abilities.largest_height = numbers[3];
    }
    start = answers.find("\033[?", end);
  }
}

TerminalProtocol BestOf(const TerminalAbilities& abilities) {
  if (abilities.kitty) return TerminalProtocol::Kitty;
  if (SpeaksIterm(abilities.name)) return TerminalProtocol::Iterm;
  if (abilities.sixel) return TerminalProtocol::Sixel;
  return TerminalProtocol::Blocks;
}

void AppendKey(std::string& text, char key, long value) {
  if (text.back() != 'G') text += ',';
  text += key;
  text += '=';
  text += std::to_string(value);
}

// The PNG's base64 after the keys, in chunks of at most 4096 bytes: only the first carries
// the keys, and every chunk says whether more follow.
std::string KittyChunks(const std::string& keys, std::string_view png) {
  const std::string data = Base64(png);
  std::string text = "\033_G" + keys;
  size_t start = 0;
  do {
    const size_t length = std::min(KittyChunkSize, data.size() - start);
    const bool more = start + length < data.size();
    if (start > 0) text += "\033_G";
    AppendKey(text, 'm', more ? 1 : 0);
    text += ';';
    text.append(data, start, length);
    text += "\033\\";
    start += length;
  } while (start < data.size());
  return text;
}

}  // namespace

std::optional<TerminalProtocol> ProtocolNamed(std::string_view name) {
  if (name == "kitty") return TerminalProtocol::Kitty;
  if (name == "iterm") return TerminalProtocol::Iterm;
  if (name == "sixel") return TerminalProtocol::Sixel;
  if (name == "blocks") return TerminalProtocol::Blocks;
  return std::nullopt;
}

TerminalAbilities ParseTerminalAnswers(std::string_view answers) {
  TerminalAbilities abilities;
  ReadCsiAnswers(answers, abilities);
  for (size_t start = answers.find("\033_G"); start != std::string_view::npos;
       start = answers.find("\033_G", start + 3)) {
    const std::optional<std::string_view> text = ControlString(answers, start);
    if (text && text->substr(1).starts_with(KittyQueryId)) abilities.kitty = true;
  }
  for (size_t start = answers.find("\033P>|"); start != std::string_view::npos;
       start = answers.find("\033P>|", start + 4)) {
    if (const std::optional<std::string_view> text = ControlString(answers, start)) {
      abilities.name = std::string(text->substr(2));
    }
  }
  return abilities;
}

std::string TerminalQueries(KittyQuery kitty) {
  // Kitty's query; XTVERSION; 256 colour registers asked for, then their number read; the
  // largest sixel picture (XTSMGRAPHICS); the primary device attributes.
  return std::string(kitty == KittyQuery::Asked ? "\033_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\033\\" : "") +
         "\033[>0q"
         "\033[?1;3;256S\033[?1;1S\033[?2;1;0S"
         "\033[c";
}

bool HoldsDeviceAttributes(std::string_view answers) {
  for (size_t start = answers.find("\033[?"); start != std::string_view::npos; start = answers.find("\033[?", start + 3)) {
    const size_t end = answers.find_first_not_of("0123456789;", start + 3);
    if (end != std::string_view::npos && answers[end] == 'c') return true;
  }
  return false;
}

bool SpeaksIterm(std::string_view name) {
  return std::any_of(ItermTerminals.begin(), ItermTerminals.end(), [&](std::string_view terminal) {
    return name.starts_with(terminal) && (name.size() == terminal.size() || name[terminal.size()] == ' ' ||
                                          name[terminal.size()] == '(');
  });
}

TerminalRoute ChooseRoute(const TerminalAbilities& own, const std::optional<TerminalAbilities>& outer,
                          std::optional<TerminalProtocol> forced) {
  TerminalRoute route;
  route.abilities = own;
  if (!outer) {
    route.protocol = forced.value_or(BestOf(own));
    return route;
  }
  // Inside tmux: a tmux that shows sixel itself keeps the pictures on its own screen; kitty's
  // and iTerm2's pictures, and sixel for a tmux without it, go through to the terminal
  // outside, when that one answered through the passthrough.
  const bool outer_answered = outer->answered || outer->kitty;
  TerminalProtocol protocol = TerminalProtocol::Blocks;
  if (forced) {
    protocol = *forced;
  } else if (outer_answered && (outer->kitty || SpeaksIterm(outer->name))) {
    protocol = BestOf(*outer);
  } else if (own.sixel || (outer_answered && outer->sixel)) {
    protocol = TerminalProtocol::Sixel;
  }
  route.protocol = protocol;
  if (protocol == TerminalProtocol::Blocks || (protocol == TerminalProtocol::Sixel && own.sixel)) return route;
  route.passthrough = true;
  if (outer_answered) route.abilities = *outer;
  return route;
}

std::string Passthrough(std::string_view escapes) {
  std::string text = "\033Ptmux;";
  text.reserve(escapes.size() + 16);
  for (char character : escapes) {
    if (character == '\033') text += '\033';
    text += character;
  }
  text += "\033\\";
  return text;
}

std::string ForRoute(const TerminalRoute& route, std::string escapes) {
  return route.passthrough ? Passthrough(escapes) : escapes;
}

std::string Base64(std::string_view bytes) {
  static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  size_t index = 0;
  for (; index + 3 <= bytes.size(); index += 3) {
    const uint32_t group = static_cast<uint32_t>(static_cast<uint8_t>(bytes[index])) << 16 |
                           static_cast<uint32_t>(static_cast<uint8_t>(bytes[index + 1])) << 8 |
                           static_cast<uint8_t>(bytes[index + 2]);
    text += Alphabet[group >> 18];
    text += Alphabet[(group >> 12) & 63];
    text += Alphabet[(group >> 6) & 63];
    text += Alphabet[group & 63];
  }
  const size_t left = bytes.size() - index;
  if (left > 0) {
    uint32_t group = static_cast<uint32_t>(static_cast<uint8_t>(bytes[index])) << 16;
    if (left == 2) group |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[index + 1])) << 8;
    text += Alphabet[group >> 18];
    text += Alphabet[(group >> 12) & 63];
    text += left == 2 ? Alphabet[(group >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

std::string EncodeKitty(std::string_view png, const KittyPlacement& placement) {
  std::string keys = "a=T,f=100,q=2";
  if (placement.image_id != 0) AppendKey(keys, 'i', placement.image_id);
  if (placement.columns > 0) AppendKey(keys, 'c', placement.columns);
  if (placement.rows > 0) AppendKey(keys, 'r', placement.rows);
  if (placement.keep_cursor) AppendKey(keys, 'C', 1);
  return KittyChunks(keys, png);
}

std::string EncodeKittyRows(std::string_view png, uint32_t image_id, int top_row) {
  // Frame 1 is the picture itself; X=1 puts the new pixels in place of the old ones.
  std::string keys = "a=f,r=1,f=100,q=2";
  AppendKey(keys, 'i', image_id);
  AppendKey(keys, 'y', top_row);
  AppendKey(keys, 'X', 1);
  return KittyChunks(keys, png);
}

std::string KittyDelete(uint32_t image_id) {
  return "\033_Ga=d,d=I,q=2,i=" + std::to_string(image_id) + "\033\\";
}

std::string EncodeIterm(std::string_view png, int columns, int rows) {
  std::string text = "\033]1337;File=inline=1;size=" + std::to_string(png.size());
  if (columns > 0) text += ";width=" + std::to_string(columns);
  if (rows > 0) text += ";height=" + std::to_string(rows);
  text += ";preserveAspectRatio=1:";
  text += Base64(png);
  text += '\a';
  return text;
}

}  // namespace murv
