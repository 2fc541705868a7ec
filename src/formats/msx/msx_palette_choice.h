// The palette registers that show a picture best: chosen among the colours the chip's
// three-bit levels show (as openMSX shows them), judged in OKLab.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/msx/msx_colour.h"

namespace murv {

// Whether the picture will be dithered among the registers: dithering mixes colours, so
// the registers are then spread to the edges of the picture's colours, where mixtures can
// reach every colour between them; without it they sit in the middles of the colours they
// stand for.
enum class RegistersFor : uint8_t { NearestColour, Mixing };

// `count` registers (4 or 16) for a picture of three bytes a pixel. A register whose
// locked colour (0xRRGGBB) is not -1 holds the three-bit levels shown nearest to it and
// is not moved. `seeds` are where the free registers start (the quantiser's choice).
// `width`, when given, is the picture's width: four registers or fewer for a picture
// shown unmixed are then chosen among candidates by how much of the structure of its
// light they keep.
std::array<RegisterLevels, PaletteRegisters> ChooseRegisters(
    const uint8_t* rgb, size_t pixels, int count, const std::array<int32_t, 16>& locked,
    const std::vector<std::array<uint8_t, 3>>& seeds, RegistersFor use, int width = 0);

// The register levels openMSX shows nearest to a colour.
RegisterLevels NearestRegisterLevels(int red, int green, int blue);

}  // namespace murv
