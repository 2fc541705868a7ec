#include "driver/file_types.h"

#include <algorithm>
#include <string_view>

#include "console/printable.h"

namespace murv {

namespace {

bool StartsWith(std::span<const uint8_t> head, std::string_view bytes) {
  return head.size() >= bytes.size() && std::equal(bytes.begin(), bytes.end(), head.begin(),
                                                    [](char expected, uint8_t byte) {
                                                      return static_cast<uint8_t>(expected) == byte;
                                                    });
}

// 89 "PNG" CR LF 1A LF
bool IsPng(std::span<const uint8_t> head) { return StartsWith(head, "\x89PNG\r\n\x1a\n"); }
// Start of image FF D8, then the marker of the first segment.
bool IsJpeg(std::span<const uint8_t> head) { return StartsWith(head, "\xff\xd8\xff"); }
bool IsGif(std::span<const uint8_t> head) { return StartsWith(head, "GIF87a") || StartsWith(head, "GIF89a"); }

// "RIFF", the size, "WEBP".
bool IsWebp(std::span<const uint8_t> head) {
  return StartsWith(head, "RIFF") && head.size() >= 12 && StartsWith(head.subspan(8), "WEBP");
}

// The brand of a HEIF file (its first box "ftyp": size, "ftyp", the major brand, a version,
// compatible brands) that says AV1: "avif" or "avis" as the major brand or, after "mif1", a
// compatible one. Empty when the file is no HEIF file; "HEIC" for the other brands.
std::string_view HeifKind(std::span<const uint8_t> head) {
  if (head.size() < 16 || !StartsWith(head.subspan(4), "ftyp")) return "";
  const size_t box_size = std::min<size_t>(head.size(), head[0] << 24 | head[1] << 16 | head[2] << 8 | head[3]);
  static constexpr std::string_view HeifBrands[] = {"heic", "heix", "hevc", "hevx", "heim",
                                                     "heis", "mif1", "msf1", "avif", "avis"};
  bool heif = false;
  for (size_t at = 8; at + 4 <= box_size; at += at == 8 ? 8 : 4) {
    for (const std::string_view brand : HeifBrands) {
      if (!StartsWith(head.subspan(at), brand)) continue;
      if (brand == "avif" || brand == "avis") return "AVIF";
      heif = true;
    }
  }
  return heif ? "HEIC" : "";
}
bool IsHeic(std::span<const uint8_t> head) { return HeifKind(head) == "HEIC"; }
bool IsAvif(std::span<const uint8_t> head) { return HeifKind(head) == "AVIF"; }

// Byte order "II" or "MM", then 42 in that order (43 for BigTIFF).
bool IsTiff(std::span<const uint8_t> head) {
  return StartsWith(head, std::string_view("II*\0", 4)) || StartsWith(head, std::string_view("MM\0*", 4)) ||
         StartsWith(head, std::string_view("II+\0", 4)) || StartsWith(head, std::string_view("MM\0+", 4));
}

// "BM", then the file header's twelve bytes and the size of an info header the format has.
bool IsBmp(std::span<const uint8_t> head) {
  if (head.size() < 18 || !StartsWith(head, "BM") || head[16] != 0 || head[17] != 0) return false;
  const int info_size = head[14] | head[15] << 8;
  return info_size == 12 || info_size == 40 || info_size == 52 || info_size == 56 ||
         info_size == 64 || info_size == 108 || info_size == 124;
}

// Manufacturer 10, version 0 to 5, encoding 0 (none) or 1 (run length), 1, 2, 4 or 8 bits
// per pixel in a plane.
bool IsPcx(std::span<const uint8_t> head) {
  if (head.size() < 4 || head[0] != 10 || head[1] > 5 || head[2] > 1) return false;
  return head[3] == 1 || head[3] == 2 || head[3] == 4 || head[3] == 8;
}

bool IsDynamicPublisherPage(std::span<const uint8_t> head) {
  return StartsWith(head, "DYNAMIC PUBLISHER SCREEN") || StartsWith(head, "E U R O PUBLISHER SCREEN");
}

// Text, then the introducer ESC P (or the 8-bit DCS 90); or sixel data straight away: the
// raster attributes (") or a colour (#) with its number, as files cut from a terminal's
// output begin.
bool IsSixel(std::span<const uint8_t> head) {
  size_t at = 0;
  while (at < head.size() && (head[at] == ' ' || head[at] == '\t' || head[at] == '\r' || head[at] == '\n')) ++at;
  if (at + 1 < head.size() && (head[at] == '"' || head[at] == '#') && head[at + 1] >= '0' && head[at + 1] <= '9') {
    return true;
  }
  for (; at < head.size(); ++at) {
    const uint8_t byte = head[at];
    if (byte == 0x90) return true;
    if (byte == 0x1B) return at + 1 < head.size() && head[at + 1] == 'P';
    const bool text = (byte >= 0x20 && byte < 0x7F) || byte == '\t' || byte == '\r' || byte == '\n';
    if (!text) return false;
  }
  return false;
}

// FE, then start, end and execution address: an end below the start is no BSAVE file.
bool IsBsave(std::span<const uint8_t> head) {
  if (head.size() < 7 || head[0] != 0xFE) return false;
  const int start = head[1] | (head[2] << 8);
  const int end = head[3] | (head[4] << 8);
  return end >= start;
}

// FD, then the BSAVE header's three words and the run-length codes of a compressed screen
// of the MSX painting program: as with BSAVE, only the name tells which screen.
bool IsCompressedScreen(std::span<const uint8_t> head) { return head.size() >= 8 && head[0] == 0xFD; }

constexpr Signature Table[] = {
    {"PNG", IsPng},
    {"JPEG", IsJpeg},
    {"GIF", IsGif},
    {"WEBP", IsWebp},
    {"HEIC", IsHeic},
    {"AVIF", IsAvif},
    {"TIFF", IsTiff},
    {"BMP", IsBmp},
    {"PCT", IsDynamicPublisherPage},
    {"PCX", IsPcx},
    {"SIXEL", IsSixel},
    {"BSAVE", IsBsave},
    {"MSXFD", IsCompressedScreen},
};

constexpr std::string_view BsaveTypes[] = {"MSX5S", "MSX6S", "MSX7S", "MSX8S", "MSX12S", "MSX10S", "MSX11S",
                                           "MSX2S", "MSX4S"};
bool IsBsaveType(const std::string& type) {
  return std::find(std::begin(BsaveTypes), std::end(BsaveTypes), type) != std::end(BsaveTypes);
}

}  // namespace

std::span<const Signature> Signatures() { return Table; }

std::string TypeFromBytes(std::span<const uint8_t> head) {
  for (const Signature& signature : Signatures()) {
    if (signature.matches(head)) return signature.type;
  }
  return "";
}

SourceTypeVerdict DecideSourceType(const std::string& name, const std::string& extension_type,
                                   std::span<const uint8_t> head) {
  const std::string shown = Printable(name);
  const std::string bytes_type = TypeFromBytes(head);
  if (bytes_type.empty()) {
    if (extension_type.empty()) return {"", "", "type van " + shown + " onbekend (geef --type)"};
    return {extension_type, "", ""};
  }
  if (bytes_type == "BSAVE" || bytes_type == "MSXFD") {
    if (IsBsaveType(extension_type)) return {extension_type, "", ""};
    const char* kind = bytes_type == "BSAVE" ? " is een MSX BSAVE bestand" : " is een gecomprimeerd MSX scherm";
    return {"", "", shown + kind + "; geef het scherm met --type (MSX2S, MSX4S, MSX5S, MSX6S, MSX7S, MSX8S, MSX12S, MSX10S)"};
  }
  if (extension_type.empty() || extension_type == bytes_type) return {bytes_type, "", ""};
  return {bytes_type, shown + " is een " + bytes_type + " bestand, geen " + extension_type + ": gelezen als " + bytes_type, ""};
}

}  // namespace murv
