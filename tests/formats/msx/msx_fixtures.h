// MSX screen files built in the test, and the MSX reader run on them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "../../reader_run.h"
#include "../../test_support.h"
#include "formats/msx/msx_reader.h"
#include "formats/msx/msx_source.h"

namespace murv::testing {

// FE, start, end, execution 0, then the data.
inline std::vector<uint8_t> BsaveFile(uint16_t start, uint16_t end, std::vector<uint8_t> data,
                                      uint8_t marker = 0xFE) {
  // marker, start, end, execution address 0
  std::vector<uint8_t> file(7 + data.size(), 0);
  file[0] = marker;
  file[1] = static_cast<uint8_t>(start & 0xFF);
  file[2] = static_cast<uint8_t>(start >> 8);
  file[3] = static_cast<uint8_t>(end & 0xFF);
  file[4] = static_cast<uint8_t>(end >> 8);
  std::copy(data.begin(), data.end(), file.begin() + 7);
  return file;
}

// Width and height words, then the packed pixels.
inline std::vector<uint8_t> CopyFile(uint16_t width, uint16_t height, std::vector<uint8_t> data) {
  std::vector<uint8_t> file(4 + data.size(), 0);
  file[0] = static_cast<uint8_t>(width & 0xFF);
  file[1] = static_cast<uint8_t>(width >> 8);
  file[2] = static_cast<uint8_t>(height & 0xFF);
  file[3] = static_cast<uint8_t>(height >> 8);
  std::copy(data.begin(), data.end(), file.begin() + 4);
  return file;
}

using MsxRead = ReaderRun;

// The MSX reader on FOTO.MSX of the given type.
inline MsxRead ReadMsx(std::vector<uint8_t> bytes, MsxMode mode, bool copy_form,
                       std::string keys = {}, int key_after_polls = -1,
                       MemoryFileSystem* extra_files = nullptr,
                       DestinationKind destination = DestinationKind::Pcx) {
  PictureInfo picture;
  picture.SourceKind = SourceKind::Msx;
  MsxPart(picture).MsxMode = mode;
  MsxPart(picture).MsxCopyForm = copy_form;
  picture.BaseName = "FOTO";
  return RunReader(ScanMsx, DecodeMsx, "FOTO.MSX", std::move(bytes), picture,
                   {std::move(keys), key_after_polls, extra_files, destination, {}});
}

}  // namespace murv::testing
