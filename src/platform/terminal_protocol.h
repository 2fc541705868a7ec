// How a picture reaches a terminal: the kitty graphics protocol, iTerm2's inline images,
// sixel, or half-block characters in truecolour. Which one a terminal takes follows from its
// answers to a few queries; inside tmux the queries (and the pictures) go through tmux's
// passthrough to the terminal outside it. The escape sequences of the kitty and iTerm2
// pictures are made here; sixel and half blocks in terminal_image.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murv {

enum class TerminalProtocol : uint8_t { Kitty, Iterm, Sixel, Blocks };

// "kitty", "iterm", "sixel", "blocks" (the names --protocol takes); nothing for others.
std::optional<TerminalProtocol> ProtocolNamed(std::string_view name);

// What a terminal tells about itself: an answer to kitty's graphics query; its name and
// version (XTVERSION); the primary device attributes (a 4 among them means sixel); and the
// graphics attributes: the number of colour registers and the largest sixel image.
struct TerminalAbilities {
  bool answered = false;  // the device attributes came back
  bool kitty = false;
  bool sixel = false;
  std::string name;  // as XTVERSION gives it, "" when the terminal does not say
  int colour_registers = 16;
  int largest_width = 0;  // 0 when the terminal does not say
  int largest_height = 0;
};
TerminalAbilities ParseTerminalAnswers(std::string_view answers);

// The queries, the device attributes last: every terminal answers those, so their answer
// ends the wait. Kitty's query is a picture of one pixel that the terminal does not keep;
// tmux itself is not sent it (it takes it for a window title).
enum class KittyQuery : uint8_t { Asked, Left };
std::string TerminalQueries(KittyQuery kitty = KittyQuery::Asked);
// The device attributes' answer in `answers`: the last answer to wait for.
bool HoldsDeviceAttributes(std::string_view answers);

// Whether a terminal of that name (XTVERSION) shows iTerm2's inline images.
bool SpeaksIterm(std::string_view name);

// How pictures go to the terminal, and the abilities of the one that shows them.
struct TerminalRoute {
  TerminalProtocol protocol = TerminalProtocol::Blocks;
  bool passthrough = false;  // each escape sequence wrapped for tmux
  TerminalAbilities abilities;
};
// `own` holds the answers of the terminal the program writes to (inside tmux: of tmux);
// `outer`, inside tmux only, the answers to the queries sent through its passthrough.
// `forced` is the protocol the user named.
TerminalRoute ChooseRoute(const TerminalAbilities& own, const std::optional<TerminalAbilities>& outer,
                          std::optional<TerminalProtocol> forced);

// tmux's passthrough: DCS "tmux;" and the escapes with each ESC doubled, then ST. tmux (3.3
// and later with allow-passthrough on) hands them to the terminal outside it as they were.
std::string Passthrough(std::string_view escapes);
// The route's wrapping, when it has one.
std::string ForRoute(const TerminalRoute& route, std::string escapes);

// Base64 (RFC 4648, with padding), as both protocols carry their PNG.
std::string Base64(std::string_view bytes);

// Where and how a kitty picture is placed. Without columns and rows the picture is shown
// at its own size in pixels.
struct KittyPlacement {
  uint32_t image_id = 0;  // 0: none; with one, a later picture of that id replaces it
  int columns = 0;
  int rows = 0;
  bool keep_cursor = false;  // the cursor stays where the picture starts (C=1)
};
// Kitty's "transmit and display" of a PNG (f=100) at the cursor, its base64 in chunks of
// at most 4096 bytes (m=1 on each but the last, m=0 on that one); the terminal answers
// nothing (q=2).
std::string EncodeKitty(std::string_view png, const KittyPlacement& placement);
// Kitty's edit of a picture already sent: the PNG's rows put in place of the picture's rows
// from `top_row` on (frame 1 of that id, replacing its pixels); its placements show the
// change.
std::string EncodeKittyRows(std::string_view png, uint32_t image_id, int top_row);
// Removes the pictures of that id, and their data.
std::string KittyDelete(uint32_t image_id);

// iTerm2's inline file (OSC 1337 File=) of a PNG shown at the cursor, in a box of
// `columns` x `rows` character cells (0: the picture's own size) keeping its shape.
std::string EncodeIterm(std::string_view png, int columns, int rows);

}  // namespace murv
