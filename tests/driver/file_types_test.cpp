// What a source is from its first bytes, and what the extension still decides.
#include "driver/file_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace murv {
namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(FileTypes, EachSignatureAndWhatIsNone) {
  struct Case {
    const char* name;
    std::vector<uint8_t> head;
    const char* type;
  };
  const Case cases[] = {
      {"PNG", Bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR"), "PNG"},
      {"JPEG", {0xFF, 0xD8, 0xFF, 0xE0}, "JPEG"},
      {"GIF 89a", Bytes("GIF89a\x04\0"), "GIF"},
      {"GIF 87a", Bytes("GIF87a"), "GIF"},
      {"PCX", {10, 5, 1, 8, 0, 0}, "PCX"},
      {"PCX, uncompressed 1 bit", {10, 0, 0, 1}, "PCX"},
      {"PCX of 3 bits a plane is none", {10, 5, 1, 3}, ""},
      {"a page", Bytes("DYNAMIC PUBLISHER SCREEN......"), "PCT"},
      {"a European page", Bytes("E U R O PUBLISHER SCREEN"), "PCT"},
      {"sixel", Bytes("\x1bPq#0;2;0;0;0"), "SIXEL"},
      {"sixel after text", Bytes("title line\r\n\x1bP0;1q"), "SIXEL"},
      {"sixel, 8-bit introducer", {0x90, 'q'}, "SIXEL"},
      {"sixel without introducer", Bytes("\"1;1;8;6#0;2;0;0;0"), "SIXEL"},
      {"binary before an introducer is none", Bytes("\x01\x02\x1bPq"), ""},
      {"BSAVE", {0xFE, 0x00, 0x00, 0xFF, 0x69, 0x00, 0x00}, "BSAVE"},
      {"BSAVE ending before its start is none", {0xFE, 0x00, 0x10, 0xFF, 0x0F, 0x00, 0x00}, ""},
      {"a cut BSAVE header is none", {0xFE, 0x00, 0x00}, ""},
      {"a compressed screen", {0xFD, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x20}, "MSXFD"},
      {"a compressed screen without data is none", {0xFD, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, ""},
      {"a COPY-form screen: its width", {0x00, 0x01, 0xD4, 0x00, 0x11}, ""},
      {"nothing", {}, ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(TypeFromBytes(test.head), test.type);
  }
}

TEST(FileTypes, BytesWinAndTheExtensionFillsIn) {
  const std::vector<uint8_t> png = Bytes("\x89PNG\r\n\x1a\n");
  const std::vector<uint8_t> bsave = {0xFE, 0x00, 0x00, 0xFF, 0xD3, 0x00, 0x00};
  const std::vector<uint8_t> width = {0x00, 0x01, 0xD4, 0x00};
  struct Case {
    const char* name;
    const char* extension_type;
    std::vector<uint8_t> head;
    SourceTypeVerdict verdict;
  };
  const Case cases[] = {
      {"agreeing", "PNG", png, {"PNG", "", ""}},
      {"no extension type", "", png, {"PNG", "", ""}},
      {"disagreeing", "PCX", png, {"PNG", "F is een PNG bestand, geen PCX: gelezen als PNG", ""}},
      {"a COPY form from its extension", "MSX5C", width, {"MSX5C", "", ""}},
      {"a screen from the extension of a BSAVE file", "MSX8S", bsave, {"MSX8S", "", ""}},
      {"a BSAVE file of no screen",
       "",
       bsave,
       {"", "", "F is een MSX BSAVE bestand; geef het scherm met --type (MSX2S, "}},
      {"a compressed screen from its extension", "MSX10S", {0xFD, 0, 0, 1, 0, 0, 0, 0x20}, {"MSX10S", "", ""}},
      {"a compressed screen of no screen", "PNG", {0xFD, 0, 0, 1, 0, 0, 0, 0x20},
       {"", "", "F is een gecomprimeerd MSX scherm; geef het scherm met --type (MSX2S, "}},
      {"nothing at all", "", width, {"", "", "type van F onbekend (geef --type)"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const SourceTypeVerdict verdict = DecideSourceType("F", test.extension_type, test.head);
    EXPECT_EQ(verdict.type, test.verdict.type);
    EXPECT_EQ(verdict.note, test.verdict.note);
    // The list of screens grows with the screens read.
    EXPECT_EQ(verdict.error.substr(0, test.verdict.error.size()), test.verdict.error);
    EXPECT_EQ(verdict.error.empty(), test.verdict.error.empty());
  }
}

}  // namespace
}  // namespace murv
