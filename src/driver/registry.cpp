// The registry's list: every destination the program has, each entry defined beside its
// writer. Adding a destination is its writer's file with its entry, and one line here.
#include <vector>

#include "formats/msx/msx_writer.h"
#include "formats/pcx/pcx_writer.h"
#include "formats/png/png_writer.h"
#include "formats/screen/screen_writer.h"
#include "formats/sixel/sixel_writer.h"
#include "picture/registry.h"

namespace murv {

std::span<const DestinationChoice* const> Destinations() {
  static const std::vector<const DestinationChoice*> List = [] {
    std::vector<const DestinationChoice*> list = {
        &ScreenDestination,
        &SixelDestination,
        &PcxDestination,
        &PngDestination,
    };
    for (const DestinationChoice& screen : MsxDestinations()) list.push_back(&screen);
    return list;
  }();
  return List;
}

}  // namespace murv
