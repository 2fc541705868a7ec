// What an MSX file is: the type keyword of each screen and form, their extensions, the
// signatures of the BSAVE and compressed forms (which screen they hold, only the name
// tells), and the reader.
#include "formats/msx/msx_reader.h"
#include "picture/registry.h"

namespace murv {

namespace {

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

constexpr ReaderEntries MsxReader{ScanMsx, DecodeMsx};

constexpr SourceTypeEntry MsxType(const char* keyword, MsxMode mode, bool copy_form, const char* extensions,
                             const char* help, bool yjk_palette = false) {
  return {.keyword = keyword,
          .kind = SourceKind::Msx,
          .mode = mode,
          .copy_form = copy_form,
          .yjk_palette = yjk_palette,
          .extensions = extensions,
          .reader = &MsxReader,
          .help = help};
}

// The painting program saves its screens as SR5 ... SR8, SRA (screens 10 and 11) and SRC
// (screen 12), behind 0xFD (compressed) or 0xFE; S10, S11, SCA and SCB are BSAVE screens 10
// and 11. Interlaced pictures are two pages, 0 and 1: S50/S51 ... SC0/SC1 as BSAVE files,
// R50/R51 ... RC0/RC1 as the painting program's.
constexpr SourceTypeEntry Table[] = {
    MsxType("STP", MsxMode::Stp, true, "STP", "stempel (zwart-wit)"),
    MsxType("MSX2S", MsxMode::Screen2, false, "SC2", "MSX1 screen 2 (BSAVE)"),
    MsxType("MSX4S", MsxMode::Screen4, false, "SC4", "MSX screen 4 (BSAVE)"),
    MsxType("MSX5S", MsxMode::Screen5, false, "SC5 SR5 S50 S51 R50 R51", "MSX screen 5 (BSAVE of 0xFD)"),
    MsxType("MSX6S", MsxMode::Screen6, false, "SC6 SR6 S60 S61 R60 R61", "MSX screen 6 (BSAVE of 0xFD)"),
    MsxType("MSX7S", MsxMode::Screen7, false, "SC7 SR7 S70 S71 R70 R71", "MSX screen 7 (BSAVE of 0xFD)"),
    MsxType("MSX8S", MsxMode::Screen8, false, "SC8 PIC SR8 S80 S81 R80 R81", "MSX screen 8 (BSAVE of 0xFD)"),
    MsxType("MSX12S", MsxMode::Screen12, false, "SCC SRS S12 SRC SC0 SC1 RC0 RC1", "MSX screen 12 (BSAVE of 0xFD)"),
    // Screens 10 and 11 hold the same bytes: one type for both.
    MsxType("MSX10S", MsxMode::Screen12, false, "SRA S10 S11 SCA SCB SA0 SA1 RA0 RA1",
            "MSX2+ screen 10 of 11 (BSAVE of 0xFD)", true),
    MsxType("MSX11S", MsxMode::Screen12, false, "", "MSX2+ screen 11: als MSX10S", true),
    MsxType("MSX5C", MsxMode::Screen5, true, "CC5", "MSX screen 5 (COPY)"),
    MsxType("MSX6C", MsxMode::Screen6, true, "CC6", "MSX screen 6 (COPY)"),
    MsxType("MSX7C", MsxMode::Screen7, true, "CC7", "MSX screen 7 (COPY)"),
    MsxType("MSX8C", MsxMode::Screen8, true, "CC8", "MSX screen 8 (COPY)"),
};

}  // namespace

constexpr Signature BsaveSignature{"BSAVE", IsBsave};
constexpr Signature CompressedScreenSignature{"MSXFD", IsCompressedScreen};

std::span<const SourceTypeEntry> MsxSourceTypes() { return Table; }

}  // namespace murv
