#include "formats/tga/tga_reader.h"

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
  return DecodeStbImageBytes(bytes, size, picture, reason);
}

}  // namespace murv
