#include "formats/tga/tga_reader.h"

#include <algorithm>

#include "formats/stb/stb_image_decoding.h"

namespace murv {

DecodeStatus DecodeTgaBytes(const uint8_t* bytes, size_t size, WholePicture& picture,
                            std::string& reason) {
  // Header (18 bytes): identification length, colour map type (0 none, 1 present), image
  // type (1 to 3 plain, 9 to 11 run-length coded), colour map, origin, size, depth,
  // descriptor. A colour map type of 0 or 1 is what tells a TGA from the other files
  // stb_image knows, whose signatures all have other second bytes.
  const bool plain_or_coded = size >= 18 && (bytes[2] & ~8) >= 1 && (bytes[2] & ~8) <= 3;
  if (!plain_or_coded || bytes[1] > 1) {
    reason = "no TGA header";
    return DecodeStatus::Broken;
  }
  // The identification and the colour map come before the pixels.
  const uint64_t map_length = bytes[1] == 1 ? uint64_t{bytes[5]} | bytes[6] << 8 : 0;
  const uint64_t map_entry_bytes = (bytes[7] + 7u) / 8;
  const uint64_t pixels_from = 18 + bytes[0] + map_length * map_entry_bytes;
  const int64_t width = bytes[12] | bytes[13] << 8;
  const int64_t height = bytes[14] | bytes[15] << 8;
  const uint64_t pixel_bytes = std::max((bytes[16] + 7u) / 8, 1u);
  // A plain picture needs all its pixels; the decoder would take the end of the file as
  // black pixels.
  if (bytes[2] <= 3 && size < pixels_from + width * height * pixel_bytes) {
    reason = "file ends too soon";
    return DecodeStatus::Broken;
  }
  // A run-length packet of a count and one pixel gives at most 128 pixels: a header that
  // claims more than the packets of the rest of the file could give is refused before the
  // decoder makes up the rest from the end of the file.
  if (bytes[2] > 3) {
    const uint64_t data = size > pixels_from ? size - pixels_from : 0;
    const uint64_t most = 128 * (data / (1 + pixel_bytes));
    if (static_cast<uint64_t>(width * height) > most) {
      reason = ClaimBeyondFile(width, height, size);
      return DecodeStatus::Broken;
    }
  }
  return DecodeStbImageBytes(bytes, size, picture, reason);
}

}  // namespace murv
