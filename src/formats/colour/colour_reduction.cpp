// The boundary to libimagequant: plain C calls that report by return value (the library
// neither exits nor jumps), and one row callback that only copies bytes.
#include "formats/colour/colour_reduction.h"

#include <libimagequant.h>

#include <algorithm>
#include <array>
#include <new>

// libimagequant spreads its work over OpenMP threads. On a machine that is busy already
// those threads wait for each other far longer than the work takes (ten times the single
// thread's time was seen), so the reduction runs in one thread. The library brings the
// OpenMP runtime along; the reference is weak so that a build without it still links.
extern "C" void omp_set_num_threads(int threads) __attribute__((weak));

namespace murv {

namespace {

// The library's speed, 1 (slowest, best) to 10: its careful setting for pictures up to
// the size of a PC screen of old, a quicker one for larger pictures, whose reduction
// would otherwise take a second and more.
int QuantiserSpeed(const PixelPicture& picture) {
  return static_cast<long>(picture.width) * picture.height <= 640L * 480 ? 4 : 8;
}

inline uint8_t Composed(uint8_t component, uint8_t alpha) {
  return static_cast<uint8_t>((component * alpha + 127) / 255);
}

inline ColourValue PixelAt(const PixelPicture& picture, size_t index, int precision_bits) {
  ColourValue colour;
  if (picture.layout == PixelLayout::Rgb) {
    const uint8_t* pixel = picture.pixels + index * 3;
    colour = {pixel[0], pixel[1], pixel[2]};
  } else {
    const uint8_t* pixel = picture.pixels + index * 4;
    colour = {pixel[0], pixel[1], pixel[2]};
    if (pixel[3] != 255) {
      colour = {Composed(pixel[0], pixel[3]), Composed(pixel[1], pixel[3]),
                Composed(pixel[2], pixel[3])};
    }
  }
  if (precision_bits < 8) {
    colour = {ComponentAtPrecision(colour.Red, precision_bits),
              ComponentAtPrecision(colour.Green, precision_bits),
              ComponentAtPrecision(colour.Blue, precision_bits)};
  }
  return colour;
}

size_t PixelCount(const PixelPicture& picture) {
  return static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
}

// The picture as the library takes it: four bytes a pixel, all opaque. An opaque RGBA
// picture at full precision is used as it stands; anything else is copied.
class OpaquePixels {
 public:
  OpaquePixels(const PixelPicture& picture, int precision_bits) {
    const size_t pixels = PixelCount(picture);
    if (picture.layout == PixelLayout::Rgba && precision_bits == 8) {
      bool opaque = true;
      for (size_t pixel = 0; pixel < pixels && opaque; ++pixel) {
        opaque = picture.pixels[4 * pixel + 3] == 255;
      }
      if (opaque) {
        data_ = picture.pixels;
        return;
      }
    }
    copy_.resize(4 * pixels);
    for (size_t pixel = 0; pixel < pixels; ++pixel) {
      const ColourValue colour = PixelAt(picture, pixel, precision_bits);
      copy_[4 * pixel] = colour.Red;
      copy_[4 * pixel + 1] = colour.Green;
      copy_[4 * pixel + 2] = colour.Blue;
      copy_[4 * pixel + 3] = 255;
    }
    data_ = copy_.data();
  }
  const uint8_t* data() const { return data_; }

 private:
  const uint8_t* data_ = nullptr;
  std::vector<uint8_t> copy_;
};

// What the library hands back, owned until the end of a reduction.
struct Quantisation {
  liq_attr* attributes = nullptr;
  liq_image* image = nullptr;
  liq_result* result = nullptr;
  ~Quantisation() {
    if (result != nullptr) liq_result_destroy(result);
    if (image != nullptr) liq_image_destroy(image);
    if (attributes != nullptr) liq_attr_destroy(attributes);
  }
};

ReductionResult Verdict(liq_error error) {
  if (error == LIQ_OK) return ReductionResult::Done;
  return error == LIQ_OUT_OF_MEMORY ? ReductionResult::OutOfMemory : ReductionResult::Failed;
}

// Quantises to at most `maximum_colours` (2 to 256), with `fixed` colours kept as they are,
// and writes the colour numbers unless `colours` is nullptr; `palette` is the library's
// palette, after remapping when there was one.
ReductionResult Quantise(const PixelPicture& picture, int precision_bits, int maximum_colours,
                         const std::vector<ColourValue>& fixed, Dithering dithering,
                         std::vector<ColourValue>& palette, std::vector<uint8_t>* colours) {
  Quantisation quantisation;
  const OpaquePixels source(picture, precision_bits);
  if (omp_set_num_threads != nullptr) omp_set_num_threads(1);
  quantisation.attributes = liq_attr_create();
  if (quantisation.attributes == nullptr) return ReductionResult::OutOfMemory;
  liq_error error = liq_set_max_colors(quantisation.attributes, maximum_colours);
  if (error == LIQ_OK) error = liq_set_speed(quantisation.attributes, QuantiserSpeed(picture));
  if (error == LIQ_OK && precision_bits < 8) {
    // The library posterises by at most four bits; the grid does the rest.
    error = liq_set_min_posterization(quantisation.attributes, std::min(4, 8 - precision_bits));
  }
  if (error != LIQ_OK) return Verdict(error);
  quantisation.image = liq_image_create_rgba(quantisation.attributes, source.data(),
                                             picture.width, picture.height, 0.0);
  if (quantisation.image == nullptr) return ReductionResult::OutOfMemory;
  for (const ColourValue& colour : fixed) {
    error = liq_image_add_fixed_color(quantisation.image,
                                      liq_color{colour.Red, colour.Green, colour.Blue, 255});
    if (error != LIQ_OK) return Verdict(error);
  }
  error = liq_image_quantize(quantisation.image, quantisation.attributes, &quantisation.result);
  if (error != LIQ_OK) return Verdict(error);
  if (colours != nullptr) {
    error = liq_set_dithering_level(quantisation.result, dithering == Dithering::On ? 1.0f : 0.0f);
    if (error != LIQ_OK) return Verdict(error);
    colours->resize(PixelCount(picture));
    error = liq_write_remapped_image(quantisation.result, quantisation.image, colours->data(),
                                     colours->size());
    if (error != LIQ_OK) return Verdict(error);
  }
  // Remapping may improve the palette: it is read afterwards.
  const liq_palette* library_palette = liq_get_palette(quantisation.result);
  if (library_palette == nullptr) return ReductionResult::Failed;
  palette.clear();
  for (unsigned index = 0; index < library_palette->count; ++index) {
    const liq_color& entry = library_palette->entries[index];
    palette.push_back({entry.r, entry.g, entry.b});
  }
  return ReductionResult::Done;
}

int Distance(const ColourValue& first, const ColourValue& second) {
  const int red = first.Red - second.Red;
  const int green = first.Green - second.Green;
  const int blue = first.Blue - second.Blue;
  return red * red + green * green + blue * blue;
}

int NearestEntry(const std::vector<ColourValue>& palette, const ColourValue& colour) {
  int best = 0;
  for (size_t index = 1; index < palette.size(); ++index) {
    if (Distance(palette[index], colour) < Distance(palette[best], colour)) {
      best = static_cast<int>(index);
    }
  }
  return best;
}

// Open addressing over 24-bit colours: twice 256 slots and more keeps the probes short.
class ColourIndex {
 public:
  // The colour number of `colour`, added when new; -1 when the table is full.
  int Find(uint32_t key, int limit, int& count) {
    size_t slot = (key * 2654435761u) >> (32 - SlotBits);
    for (;;) {
      if (keys_[slot] == Empty) {
        if (count >= limit) return -1;
        keys_[slot] = key;
        numbers_[slot] = static_cast<uint8_t>(count);
        return count++;
      }
      if (keys_[slot] == key) return numbers_[slot];
      slot = (slot + 1) & (Slots - 1);
    }
  }

 private:
  static constexpr int SlotBits = 10;
  static constexpr size_t Slots = size_t{1} << SlotBits;
  static constexpr uint32_t Empty = 0xFFFFFFFFu;
  std::array<uint32_t, Slots> keys_ = [] {
    std::array<uint32_t, Slots> keys{};
    keys.fill(Empty);
    return keys;
  }();
  std::array<uint8_t, Slots> numbers_{};
};

uint32_t Key(const ColourValue& colour) {
  return (uint32_t{colour.Red} << 16) | (uint32_t{colour.Green} << 8) | colour.Blue;
}

bool CollectAtPrecision(const PixelPicture& picture, int maximum_colours, int precision_bits,
                        ReducedPicture& result) {
  ColourIndex index;
  int count = 0;
  const size_t pixels = PixelCount(picture);
  result.palette.clear();
  result.colours.resize(pixels);
  uint32_t last_key = 0xFFFFFFFFu;
  int last_number = 0;
  for (size_t pixel = 0; pixel < pixels; ++pixel) {
    const ColourValue colour = PixelAt(picture, pixel, precision_bits);
    const uint32_t key = Key(colour);
    if (key != last_key) {
      const int before = count;
      last_number = index.Find(key, maximum_colours, count);
      if (last_number < 0) return false;
      if (count != before) result.palette.push_back(colour);
      last_key = key;
    }
    result.colours[pixel] = static_cast<uint8_t>(last_number);
  }
  return true;
}

ReductionResult MapToPaletteUnguarded(const PixelPicture& picture,
                                      const std::vector<ColourValue>& palette,
                                      Dithering dithering, std::vector<uint8_t>& colours) {
  const size_t pixels = PixelCount(picture);
  if (palette.size() <= 1) {
    colours.assign(pixels, 0);
    return ReductionResult::Done;
  }
  // Each distinct colour once, remembered with its first entry.
  std::vector<ColourValue> distinct;
  std::vector<int> first_entry;
  for (size_t entry = 0; entry < palette.size(); ++entry) {
    if (std::find(distinct.begin(), distinct.end(), palette[entry]) == distinct.end()) {
      distinct.push_back(palette[entry]);
      first_entry.push_back(static_cast<int>(entry));
    }
  }
  if (distinct.size() == 1) {
    colours.assign(pixels, 0);
    return ReductionResult::Done;
  }
  std::vector<ColourValue> library_palette;
  const ReductionResult quantised =
      Quantise(picture, 8, static_cast<int>(distinct.size()), distinct, dithering,
               library_palette, &colours);
  if (quantised != ReductionResult::Done) return quantised;
  // The library keeps fixed colours but chooses its own order.
  std::array<uint8_t, 256> entry_for{};
  for (size_t index = 0; index < library_palette.size(); ++index) {
    entry_for[index] =
        static_cast<uint8_t>(first_entry[NearestEntry(distinct, library_palette[index])]);
  }
  for (uint8_t& colour : colours) colour = entry_for[colour];
  return ReductionResult::Done;
}

// With `palette_only`, result.colours is left unspecified.
ReductionResult ReduceUnguarded(const PixelPicture& picture, const ReductionOptions& options,
                                bool palette_only, ReducedPicture& result) {
  const int maximum = std::clamp(options.maximum_colours, 1, 256);
  const int precision = std::clamp(options.precision_bits, 1, 8);
  if (CollectAtPrecision(picture, maximum, precision, result)) return ReductionResult::Done;
  if (maximum == 1) {
    // One colour for everything: the mean.
    uint64_t red = 0, green = 0, blue = 0;
    const size_t pixels = PixelCount(picture);
    for (size_t pixel = 0; pixel < pixels; ++pixel) {
      const ColourValue colour = PixelAt(picture, pixel, 8);
      red += colour.Red;
      green += colour.Green;
      blue += colour.Blue;
    }
    const auto mean = [&](uint64_t sum) {
      return ComponentAtPrecision(static_cast<int>(sum / pixels), precision);
    };
    result.palette = {{mean(red), mean(green), mean(blue)}};
    result.colours.assign(pixels, 0);
    return ReductionResult::Done;
  }
  const ReductionResult quantised = Quantise(picture, precision, maximum, {}, options.dithering,
                                             result.palette, palette_only ? nullptr : &result.colours);
  if (quantised != ReductionResult::Done || precision == 8) return quantised;
  // The palette on the grid, each colour once, then the picture mapped to it afresh.
  std::vector<ColourValue> grid;
  for (const ColourValue& colour : result.palette) {
    const ColourValue snapped{ComponentAtPrecision(colour.Red, precision),
                              ComponentAtPrecision(colour.Green, precision),
                              ComponentAtPrecision(colour.Blue, precision)};
    if (std::find(grid.begin(), grid.end(), snapped) == grid.end()) grid.push_back(snapped);
  }
  result.palette = grid;
  if (palette_only) return ReductionResult::Done;
  return MapToPaletteUnguarded(picture, result.palette, options.dithering, result.colours);
}

}  // namespace

uint8_t ComponentAtPrecision(int component, int precision_bits) {
  if (precision_bits >= 8) return static_cast<uint8_t>(std::clamp(component, 0, 255));
  const int top = (1 << std::max(precision_bits, 1)) - 1;
  const int level = (std::clamp(component, 0, 255) * top + 127) / 255;
  return static_cast<uint8_t>((level * 255 + top / 2) / top);
}

bool CollectExactColours(const PixelPicture& picture, int maximum_colours,
                         ReducedPicture& result) {
  try {
    return CollectAtPrecision(picture, std::clamp(maximum_colours, 1, 256), 8, result);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

ReductionResult ReduceColours(const PixelPicture& picture, const ReductionOptions& options,
                              ReducedPicture& result) {
  if (picture.pixels == nullptr || picture.width <= 0 || picture.height <= 0) {
    result = {};
    return ReductionResult::Done;
  }
  try {
    return ReduceUnguarded(picture, options, false, result);
  } catch (const std::bad_alloc&) {
    return ReductionResult::OutOfMemory;
  }
}

ReductionResult ChoosePalette(const PixelPicture& picture, const ReductionOptions& options,
                              std::vector<ColourValue>& palette) {
  palette.clear();
  if (picture.pixels == nullptr || picture.width <= 0 || picture.height <= 0) {
    return ReductionResult::Done;
  }
  try {
    ReducedPicture result;
    const ReductionResult verdict = ReduceUnguarded(picture, options, true, result);
    if (verdict == ReductionResult::Done) palette = std::move(result.palette);
    return verdict;
  } catch (const std::bad_alloc&) {
    return ReductionResult::OutOfMemory;
  }
}

ReductionResult MapToPalette(const PixelPicture& picture, const std::vector<ColourValue>& palette,
                             Dithering dithering, std::vector<uint8_t>& colours) {
  if (picture.pixels == nullptr || picture.width <= 0 || picture.height <= 0 || palette.empty()) {
    colours.clear();
    return palette.empty() && picture.width > 0 && picture.height > 0 ? ReductionResult::Failed
                                                                       : ReductionResult::Done;
  }
  try {
    return MapToPaletteUnguarded(picture, palette, dithering, colours);
  } catch (const std::bad_alloc&) {
    return ReductionResult::OutOfMemory;
  }
}

std::string ColourLibraryVersion() { return std::string("libimagequant ") + LIQ_VERSION_STRING; }

}  // namespace murv
