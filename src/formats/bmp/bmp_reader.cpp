#include "formats/bmp/bmp_reader.h"

#include <algorithm>
#include <string>

#include "formats/bmp/bmp_rle_decoding.h"
#include "formats/stb/stb_image_decoding.h"

namespace murv {

namespace {

uint32_t Little32(const uint8_t* bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t{bytes[3]} << 24;
}
uint32_t Little16(const uint8_t* bytes) { return bytes[0] | bytes[1] << 8; }

// The size an uncompressed picture (or one of bit fields) needs: its rows from the offset of
// the pixels, each padded to four bytes; 0 when the header does not tell.
uint64_t UncompressedSize(const uint8_t* bytes, size_t size, uint32_t header_size) {
  uint64_t width = 0;
  uint64_t height = 0;
  uint64_t bits = 0;
  if (header_size == 12 && size >= 26) {  // OS/2: 16-bit width and height
    width = Little16(bytes + 18);
    height = Little16(bytes + 20);
    bits = Little16(bytes + 24);
  } else if (header_size >= 40 && size >= 34) {
    const uint32_t compression = Little32(bytes + 30);
    if (compression != 0 && compression != 3 && compression != 6) return 0;
    width = static_cast<int32_t>(Little32(bytes + 18)) < 0 ? 0 : Little32(bytes + 18);
    const auto signed_height = static_cast<int32_t>(Little32(bytes + 22));
    // A negative height is a picture stored from the top down.
    height = signed_height < 0 ? 0 - static_cast<int64_t>(signed_height) : signed_height;
    bits = Little16(bytes + 28);
  } else {
    return 0;
  }
  const uint64_t row_bytes = (width * bits + 31) / 32 * 4;
  return Little32(bytes + 10) + row_bytes * height;
}

}  // namespace

DecodeStatus DecodeBmpBytes(const uint8_t* bytes, size_t size, WholePicture& picture,
                            std::string& reason) {
  // File header: "BM", file size, two reserved words, offset of the pixels (14 bytes); then
  // the info header, its size first.
  if (size < 18 || bytes[0] != 'B' || bytes[1] != 'M') {
    reason = "no BMP header";
    return DecodeStatus::Broken;
  }
  const uint32_t header_size = Little32(bytes + 14);
  // A header cut short leaves the decoder reading the end of the file as zeros, sizes too.
  if (size < 14 + uint64_t{std::min<uint32_t>(header_size, 124)}) {
    reason = "file ends too soon";
    return DecodeStatus::Broken;
  }
  // For the Windows forms (40 bytes or more) the compression at 30: 1 and 2 are run-length
  // coded (8 and 4 bits), which stb_image does not read; SDL2's decoder does.
  if (size >= 34 && header_size >= 40 && (Little32(bytes + 30) == 1 || Little32(bytes + 30) == 2)) {
    return DecodeRleBmpBytes(bytes, size, picture, reason);
  }
  // The decoder reads pixels of any other compression as if they were plain (JPEG and PNG
  // data as colours, a value it does not know as plain rows): only plain pixels and bit
  // fields are pictures to it.
  if (size >= 34 && header_size >= 40) {
    const uint32_t compression = Little32(bytes + 30);
    if (compression != 0 && compression != 3 && compression != 6) {
      reason = "BMP compression " + std::to_string(compression) + " is not supported";
      return DecodeStatus::Broken;
    }
  }
  // The decoder takes the end of the file as black rows.
  if (size < UncompressedSize(bytes, size, header_size)) {
    reason = "file ends too soon";
    return DecodeStatus::Broken;
  }
  return DecodeStbImageBytes(bytes, size, picture, reason);
}

}  // namespace murv
