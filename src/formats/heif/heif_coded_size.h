// The size of every picture a HEIF file codes, read from the boxes before anything is
// decoded. The decoder sets memory aside for the size its own setup gives (HEVC's sequence
// parameter set, AV1's sequence header), and the library for the canvas a grid's data
// gives, whatever the picture's header (`ispe`) says, so a file of a few hundred bytes can
// make it ask for gigabytes. Knowing that size first, the
// reader refuses such a file before the library decodes it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace murv {

struct CodedPicture {
  uint32_t item = 0;
  // The largest size its setups give: those of its hvcC or av1C property and those in its
  // data; for a grid or overlay, its canvas.
  int64_t width = 0;
  int64_t height = 0;
  // Its `ispe` property; 0 x 0 when it has none.
  int64_t header_width = 0;
  int64_t header_height = 0;
};

struct CodedPictures {
  // Every item with a hvcC or av1C property whose setup gives a size, and every grid or
  // overlay with the size of its canvas. Boxes that cannot be
  // read end the search: what was found before is given, and the library judges the rest.
  std::vector<CodedPicture> pictures;
  // The items' data together is more than twice the file: items point at the same bytes
  // over and over, and the decoder would be handed them as often. Not read further.
  bool shared_data = false;
  // A picture made of others (an identity, a grid, an overlay) names an item that is no
  // picture, or of no known type. Not read further.
  bool not_made_of_pictures = false;
};

CodedPictures ReadCodedPictures(std::span<const uint8_t> file);

}  // namespace murv
