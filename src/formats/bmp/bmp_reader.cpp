#include "formats/bmp/bmp_reader.h"

#include "formats/stb/stb_image_decoding.h"

namespace murv {

DecodeStatus DecodeBmpBytes(const uint8_t* bytes, size_t size, WholePicture& picture,
                            std::string& reason) {
  // File header: "BM", file size, two reserved words, offset of the pixels (14 bytes).
  if (size < 18 || bytes[0] != 'B' || bytes[1] != 'M') {
    reason = "no BMP header";
    return DecodeStatus::Broken;
  }
  // Info header: its size (four bytes at 14), then for the Windows forms (40 bytes or more)
  // width, height, planes, bits a pixel and, at 30, the compression: 1 and 2 are
  // run-length coded (8 and 4 bits), which the decoder does not read.
  const uint32_t header_size = bytes[14] | bytes[15] << 8 | bytes[16] << 16 | uint32_t{bytes[17]} << 24;
  if (size >= 34 && header_size >= 40 && bytes[31] == 0 && bytes[32] == 0 && bytes[33] == 0 &&
      (bytes[30] == 1 || bytes[30] == 2)) {
    reason = "run-length coded BMP (RLE8/RLE4) is not supported";
    return DecodeStatus::Broken;
  }
  return DecodeStbImageBytes(bytes, size, picture, reason);
}

}  // namespace murv
