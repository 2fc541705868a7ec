// The boundary to libimagequant: plain C calls that report by return value (the library
// neither exits nor jumps), and one row callback that only copies bytes.
#include "formats/colour/colour_reduction.h"

#include <libimagequant.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "formats/colour/dither.h"

// The OpenMP entries libimagequant calls, for one thread. The library spreads its loops over
// OpenMP threads; on a machine that is busy already those threads wait for each other far
// longer than the work takes (ten times the single thread's time was seen), so the
// reduction runs in one thread. But even a team of one costs the OpenMP runtime a barrier
// and a futex call at the end of every loop, thousands of them for one picture (a third of
// a small photo's time). These definitions run each loop directly in the caller instead:
// what a team of one thread does, without the runtime. They stand in for the runtime's in a
// static build and, as the program's own symbols, come before the shared runtime's in a
// shared one; they are in this file, which every program that reduces colours links, so
// that the linker has them before it reads the library. Only the entries the library uses
// are here.
extern "C" {

// A parallel region: the body once, by the only thread.
void GOMP_parallel(void (*body)(void*), void* data, unsigned /*threads*/, unsigned /*flags*/) {
  body(data);
}

// An atomic section of one thread needs no lock.
void GOMP_atomic_start() {}
void GOMP_atomic_end() {}

int omp_get_max_threads() { return 1; }
int omp_get_num_threads() { return 1; }
int omp_get_thread_num() { return 0; }

}  // extern "C"

namespace murv {

namespace {

// The library's speed for a palette from the histogram that a picture is mapped to at
// once: 7, the quickest that takes the picture's colours as they are (from speed 8 on it
// drops their lowest bit). The slower speeds cost several times as much for a palette
// whose gain the dithering mostly hides.
constexpr int HistogramSpeed = 7;
// For a picture shown at once: 8, which also drops the colours' lowest bit, below what a
// terminal's palette (in hundredths) holds.
constexpr int ShownSpeed = 8;

// The library's speed, 3 (careful) to 10 (quick), chosen by a work budget: its work grows
// with what it is given (the pixels of a picture given whole, the entries of a histogram)
// and with the care taken over each, and the budget grows with the pixels, about as much
// as a pass over the picture costs, up to 25 ms. The costs are microseconds an entry takes
// at each speed; below speed 3 the palette hardly improves. A palette chosen on its own (an
// MSX screen's registers, which its own dithering then uses) is chosen with this care: the
// few colours of such a palette show every step of it.
int BudgetSpeed(size_t entries, size_t pixels) {
  constexpr double MicrosecondsAnEntry[] = {6.0, 5.0, 4.0, 3.0, 2.2, 0.9, 0.8, 0.6};
  constexpr int Slowest = 3;
  const double budget = std::min(1000.0 + 0.13 * static_cast<double>(pixels), 25000.0);
  for (int speed = Slowest; speed < 10; ++speed) {
    if (static_cast<double>(entries) * MicrosecondsAnEntry[speed - Slowest] <= budget) return speed;
  }
  return 10;
}

int ImageSpeed(size_t pixels) { return BudgetSpeed(pixels, pixels); }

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
    if (picture.rows != nullptr) return;  // the library asks for the rows themselves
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

// The memory an image's quantisation takes from the library's allocator. The library
// keeps a row buffer for a picture of more than 4 million pixels (its low-memory mode) and
// does not give it back when the image is destroyed: what is still held when everything
// has been destroyed is freed here. The reduction runs in one thread.
std::vector<void*>& HeldByLibrary() {
  static std::vector<void*> held;
  return held;
}

extern "C" void* LibraryAllocate(size_t size) {
  void* memory = std::malloc(size);
  if (memory != nullptr) HeldByLibrary().push_back(memory);
  return memory;
}

extern "C" void LibraryFree(void* memory) {
  std::vector<void*>& held = HeldByLibrary();
  const auto found = std::find(held.rbegin(), held.rend(), memory);
  if (found != held.rend()) {
    *found = held.back();
    held.pop_back();
  }
  std::free(memory);
}

// What the library hands back, owned until the end of a reduction.
struct Quantisation {
  liq_attr* attributes = nullptr;
  liq_image* image = nullptr;
  liq_result* result = nullptr;
  bool tracked = false;  // the attributes allocate through LibraryAllocate
  ~Quantisation() {
    if (result != nullptr) liq_result_destroy(result);
    if (image != nullptr) liq_image_destroy(image);
    if (attributes != nullptr) liq_attr_destroy(attributes);
    if (tracked) {
      for (void* memory : HeldByLibrary()) std::free(memory);
      HeldByLibrary().clear();
    }
  }
};

// The palette the library chose for `result`.
ReductionResult TakePalette(liq_result* result, std::vector<ColourValue>& palette) {
  const liq_palette* library_palette = liq_get_palette(result);
  if (library_palette == nullptr) return ReductionResult::Failed;
  palette.clear();
  for (unsigned index = 0; index < library_palette->count; ++index) {
    const liq_color& entry = library_palette->entries[index];
    palette.push_back({entry.r, entry.g, entry.b});
  }
  return ReductionResult::Done;
}

ReductionResult Verdict(liq_error error) {
  if (error == LIQ_OK) return ReductionResult::Done;
  return error == LIQ_OUT_OF_MEMORY ? ReductionResult::OutOfMemory : ReductionResult::Failed;
}

// The library's question for a row of a picture not kept whole.
extern "C" void GiveRow(liq_color row_out[], int row, int row_width, void* user_info) {
  const uint8_t* pixels = static_cast<PixelRows*>(user_info)->Row(row);
  std::memcpy(row_out, pixels, 4 * static_cast<size_t>(row_width));
}

// Quantises to at most `maximum_colours` (2 to 256), with `fixed` colours kept as they are,
// and writes the colour numbers unless `colours` is nullptr; `palette` is the library's
// palette, after remapping when there was one.
ReductionResult Quantise(const PixelPicture& picture, int precision_bits, int maximum_colours,
                         const std::vector<ColourValue>& fixed, Dithering dithering,
                         std::vector<ColourValue>& palette, std::vector<uint8_t>* colours) {
  Quantisation quantisation;
  const OpaquePixels source(picture, precision_bits);
  HeldByLibrary().clear();
  quantisation.attributes = liq_attr_create_with_allocator(LibraryAllocate, LibraryFree);
  if (quantisation.attributes == nullptr) return ReductionResult::OutOfMemory;
  quantisation.tracked = true;
  liq_error error = liq_set_max_colors(quantisation.attributes, maximum_colours);
  if (error == LIQ_OK) {
    error = liq_set_speed(quantisation.attributes, ImageSpeed(PixelCount(picture)));
  }
  if (error == LIQ_OK && precision_bits < 8) {
    // The library posterises by at most four bits; the grid does the rest.
    error = liq_set_min_posterization(quantisation.attributes, std::min(4, 8 - precision_bits));
  }
  if (error != LIQ_OK) return Verdict(error);
  quantisation.image =
      picture.rows != nullptr
          ? liq_image_create_custom(quantisation.attributes, GiveRow, picture.rows, picture.width, picture.height, 0.0)
          : liq_image_create_rgba(quantisation.attributes, source.data(), picture.width, picture.height, 0.0);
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
  return TakePalette(quantisation.result, palette);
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

// The picture's colours counted in cells of CellBits bits a component, each cell with the
// mean of the colours that fell in it: the histogram the quantiser chooses from. A photo
// has nearly as many colours as pixels, but they fill a few thousand cells, and the
// palette chosen from the cells' means is as good as the one chosen from every colour, at
// a fraction of the work.
constexpr int CellBits = 5;
constexpr uint32_t Cells = uint32_t{1} << (3 * CellBits);

}  // namespace

// What a run keeps from one picture to the next: the histogram's cells and the table of
// nearest colours, which are cleared where a picture used them (so a small picture costs
// only its own pixels), and the library's attribute object.
struct ReductionWorkspace::Buffers {
  // A cell's colours summed as their distances from its lowest corner, which are below 8:
  // 32 bits hold them for 2^29 pixels.
  struct Cell {
    uint32_t red = 0, green = 0, blue = 0;
    uint32_t count = 0;
  };
  std::vector<Cell> cells;
  std::vector<uint32_t> cell_keys;  // each slot's cell, when there are fewer slots than cells
  std::vector<uint32_t> cells_used;
  std::vector<std::vector<Cell>> helper_cells;  // for the threads beside the caller's
  // A table of nearest colours for each stripe dithered at the same time.
  struct NearestTable {
    std::vector<uint8_t> numbers;
    std::vector<uint64_t> known;
    std::vector<uint32_t> used;
  };
  std::vector<NearestTable> nearest_tables;
  liq_attr* attributes = nullptr;
  int threads = 1;

  ~Buffers() {
    if (attributes != nullptr) liq_attr_destroy(attributes);
  }
};

ReductionWorkspace::ReductionWorkspace() = default;
ReductionWorkspace::~ReductionWorkspace() = default;
ReductionWorkspace::ReductionWorkspace(ReductionWorkspace&&) noexcept = default;
ReductionWorkspace& ReductionWorkspace::operator=(ReductionWorkspace&&) noexcept = default;

ReductionWorkspace::Buffers& ReductionWorkspace::Get() {
  if (!buffers_) buffers_ = std::make_unique<Buffers>();
  return *buffers_;
}

void ReductionWorkspace::AllowThreads(int threads) { Get().threads = std::max(threads, 1); }

namespace {

// Runs work(worker, part) for every part, 0 to parts - 1, on up to `threads` threads, the
// caller's among them (worker 0); each worker takes the next part not taken yet.
template <typename Work>
void InParts(int threads, int parts, const Work& work) {
  std::atomic<int> next_part{0};
  std::atomic<bool> out_of_memory{false};
  const auto help = [&](size_t worker) {
    try {
      for (int part = next_part++; part < parts; part = next_part++) work(worker, part);
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
    }
  };
  std::vector<std::thread> helpers;
  for (int helper = 1; helper < std::min(threads, parts); ++helper) {
    try {
      helpers.emplace_back(help, static_cast<size_t>(helper));
    } catch (const std::system_error&) {
      break;  // no thread to be had: the others do its parts
    }
  }
  help(0);
  for (std::thread& helper : helpers) helper.join();
  if (out_of_memory) throw std::bad_alloc();
}

using Cell = ReductionWorkspace::Buffers::Cell;
constexpr int CellShift = 8 - CellBits;

// The pixels from `first` to `end` (every `step`th) counted into `cells`: by the cell as its
// slot, or with `keys`, at the slot its key probes to first. Each slot first used goes into
// `used`, if given.
void CountInCells(const PixelPicture& picture, size_t first, size_t end, size_t step,
                  Cell* cells, uint32_t* keys, uint32_t mask, std::vector<uint32_t>* used) {
  constexpr int Offset = (1 << CellShift) - 1;
  for (size_t pixel = first; pixel < end; pixel += step) {
    const ColourValue colour = PixelAt(picture, pixel, 8);
    const uint32_t key = (uint32_t{colour.Red} >> CellShift << (2 * CellBits)) |
                         (uint32_t{colour.Green} >> CellShift << CellBits) |
                         (colour.Blue >> CellShift);
    uint32_t slot = key;
    if (keys != nullptr) {
      slot = key & mask;
      while (cells[slot].count != 0 && keys[slot] != key) slot = (slot + 1) & mask;
      keys[slot] = key;
    }
    Cell& cell = cells[slot];
    if (cell.count == 0 && used != nullptr) used->push_back(slot);
    cell.red += colour.Red & Offset;
    cell.green += colour.Green & Offset;
    cell.blue += colour.Blue & Offset;
    ++cell.count;
  }
}

// A large picture's cells counted side by side: each helper into cells of its own, which are
// then added to the first worker's (and left empty for the next picture).
void CountSideBySide(const PixelPicture& picture, ReductionWorkspace::Buffers& buffers,
                     int threads) {
  const size_t pixels = PixelCount(picture);
  auto& partial = buffers.helper_cells;
  if (partial.size() < static_cast<size_t>(threads - 1)) {
    partial.resize(static_cast<size_t>(threads - 1));
  }
  InParts(threads, threads, [&](size_t worker, int part) {
    const size_t first = pixels * static_cast<size_t>(part) / static_cast<size_t>(threads);
    const size_t end = pixels * static_cast<size_t>(part + 1) / static_cast<size_t>(threads);
    if (worker == 0) {
      CountInCells(picture, first, end, 1, buffers.cells.data(), nullptr, 0, &buffers.cells_used);
      return;
    }
    std::vector<Cell>& own = partial[worker - 1];
    if (own.size() < Cells) own.resize(Cells);
    CountInCells(picture, first, end, 1, own.data(), nullptr, 0, nullptr);
  });
  for (std::vector<Cell>& own : partial) {
    if (own.empty()) continue;
    for (uint32_t slot = 0; slot < Cells; ++slot) {
      Cell& from = own[slot];
      if (from.count == 0) continue;
      Cell& cell = buffers.cells[slot];
      if (cell.count == 0) buffers.cells_used.push_back(slot);
      cell.red += from.red;
      cell.green += from.green;
      cell.blue += from.blue;
      cell.count += from.count;
      from = {};
    }
  }
}

// The cells counted as the library's histogram entries, each cell left empty again; with
// `probing`, each slot's cell is in the keys.
std::vector<liq_histogram_entry> TakeEntries(ReductionWorkspace::Buffers& buffers, bool probing) {
  auto& cells = buffers.cells;
  auto& keys = buffers.cell_keys;
  auto& used = buffers.cells_used;
  const auto key_of = [&](uint32_t slot) { return probing ? keys[slot] : slot; };
  // In the order of the cells, so that the same picture gives the same palette.
  std::sort(used.begin(), used.end(), [&](uint32_t first, uint32_t second) { return key_of(first) < key_of(second); });
  std::vector<liq_histogram_entry> entries;
  entries.reserve(used.size());
  for (const uint32_t slot : used) {
    ReductionWorkspace::Buffers::Cell& cell = cells[slot];
    const uint32_t key = key_of(slot);
    const auto mean = [&](uint32_t sum, uint32_t corner) {
      return static_cast<uint8_t>((corner << CellShift) + (uint64_t{sum} + cell.count / 2) / cell.count);
    };
    constexpr uint32_t CellMask = (1u << CellBits) - 1;
    entries.push_back({liq_color{mean(cell.red, key >> (2 * CellBits)), mean(cell.green, (key >> CellBits) & CellMask),
                                 mean(cell.blue, key & CellMask), 255},
                       static_cast<unsigned>(cell.count)});
    cell = {};
  }
  return entries;
}

std::vector<liq_histogram_entry> CellHistogram(const PixelPicture& picture,
                                               ReductionWorkspace::Buffers& buffers) {
  auto& cells = buffers.cells;
  auto& keys = buffers.cell_keys;
  auto& used = buffers.cells_used;
  used.clear();
  const size_t pixels = PixelCount(picture);
  // A slot for every cell, or for a small picture two slots a pixel, so that it touches
  // no more memory than its pixels need; a cell finds its slot by probing onwards.
  size_t slots = 1;
  while (slots < Cells && slots < 2 * pixels) slots *= 2;
  if (cells.size() < slots) cells.resize(slots);
  const bool probing = slots < Cells;
  if (probing && keys.size() < slots) keys.resize(slots);
  const uint32_t mask = static_cast<uint32_t>(slots - 1);
  // Beyond 2^29 pixels every few pixels are counted, so that the sums stay within 32 bits.
  constexpr size_t MostCounted = size_t{1} << 29;
  const size_t step = pixels > MostCounted ? pixels / MostCounted + 1 : 1;
  // Helpers pay for their cells' memory from a few hundred thousand pixels on.
  constexpr size_t MinimumCountedSideBySide = size_t{1} << 17;
  const int threads = std::min<int>(buffers.threads, static_cast<int>(pixels / MinimumCountedSideBySide));
  if (!probing && step == 1 && threads > 1) {
    CountSideBySide(picture, buffers, threads);
  } else {
    CountInCells(picture, 0, pixels, step, cells.data(), probing ? keys.data() : nullptr, mask, &used);
  }
  return TakeEntries(buffers, probing);
}

// The entries merged into cells of 4 bits a component, each with the mean of its colours,
// in the order of the cells: for a palette shown at once, which the library takes a bit
// coarser anyway, a palette as near from a fraction of the entries.
std::vector<liq_histogram_entry> InCoarserCells(const std::vector<liq_histogram_entry>& entries) {
  struct Sum {
    uint64_t red = 0, green = 0, blue = 0, count = 0;
  };
  std::vector<Sum> sums(4096);
  std::vector<uint32_t> used;
  for (const liq_histogram_entry& entry : entries) {
    const uint32_t key = (uint32_t{entry.color.r} >> 4 << 8) | (uint32_t{entry.color.g} >> 4 << 4) |
                         (uint32_t{entry.color.b} >> 4);
    Sum& sum = sums[key];
    if (sum.count == 0) used.push_back(key);
    sum.red += uint64_t{entry.color.r} * entry.count;
    sum.green += uint64_t{entry.color.g} * entry.count;
    sum.blue += uint64_t{entry.color.b} * entry.count;
    sum.count += entry.count;
  }
  std::sort(used.begin(), used.end());
  std::vector<liq_histogram_entry> merged;
  merged.reserve(used.size());
  for (const uint32_t key : used) {
    const Sum& sum = sums[key];
    const auto mean = [&](uint64_t total) { return static_cast<uint8_t>((total + sum.count / 2) / sum.count); };
    merged.push_back({liq_color{mean(sum.red), mean(sum.green), mean(sum.blue), 255},
                      static_cast<unsigned>(sum.count)});
  }
  return merged;
}

// The palette (2 to 256 colours) the library chooses from histogram entries at `speed`.
ReductionResult PaletteFromEntries(const std::vector<liq_histogram_entry>& entries, int maximum_colours, int speed,
                                   ReductionWorkspace::Buffers& buffers, std::vector<ColourValue>& palette) {
  if (buffers.attributes == nullptr) buffers.attributes = liq_attr_create();
  liq_attr* const attributes = buffers.attributes;
  if (attributes == nullptr) return ReductionResult::OutOfMemory;
  liq_error error = liq_set_max_colors(attributes, maximum_colours);
  if (error == LIQ_OK) {
    error = liq_set_speed(attributes, speed);
  }
  if (error != LIQ_OK) return Verdict(error);
  Quantisation quantisation;  // the result only: the attributes stay for the next picture
  liq_histogram* histogram = liq_histogram_create(attributes);
  if (histogram == nullptr) return ReductionResult::OutOfMemory;
  error = liq_histogram_add_colors(histogram, attributes, entries.data(),
                                   static_cast<int>(entries.size()), 0.0);
  if (error == LIQ_OK) error = liq_histogram_quantize(histogram, attributes, &quantisation.result);
  liq_histogram_destroy(histogram);
  if (error != LIQ_OK) return Verdict(error);
  return TakePalette(quantisation.result, palette);
}

// The palette (2 to 256 colours) the library chooses from the picture's histogram.
ReductionResult PaletteFromHistogram(const PixelPicture& picture, int maximum_colours, bool palette_only,
                                     ColourEffort effort, ReductionWorkspace::Buffers& buffers,
                                     std::vector<ColourValue>& palette) {
  const std::vector<liq_histogram_entry> entries = CellHistogram(picture, buffers);
  if (palette_only) {
    return PaletteFromEntries(entries, maximum_colours, BudgetSpeed(entries.size(), PixelCount(picture)), buffers,
                              palette);
  }
  if (effort == ColourEffort::Shown) {
    return PaletteFromEntries(InCoarserCells(entries), maximum_colours, ShownSpeed, buffers, palette);
  }
  return PaletteFromEntries(entries, maximum_colours, HistogramSpeed, buffers, palette);
}


// The nearest palette entry to a colour, the lowest number among equally near ones. The
// entries are searched in the order of their green, outwards from the colour's own, until
// the green alone is farther than the best found: a handful of distances instead of 256.
class NearestInPalette {
 public:
  explicit NearestInPalette(const std::vector<ColourValue>& palette) {
    for (size_t index = 0; index < palette.size(); ++index) {
      const ColourValue& colour = palette[index];
      entries_.push_back({colour.Green, colour.Red, colour.Blue, static_cast<uint8_t>(index)});
    }
    std::sort(entries_.begin(), entries_.end(), [](const Entry& first, const Entry& second) {
      return first.green != second.green ? first.green < second.green : first.number < second.number;
    });
    for (int green = 0, first = 0; green < 256; ++green) {
      while (first < static_cast<int>(entries_.size()) && entries_[first].green < green) ++first;
      first_at_green_[green] = static_cast<uint16_t>(first);
    }
  }

  uint8_t Find(int red, int green, int blue) const {
    const int count = static_cast<int>(entries_.size());
    if (count == 0) return 0;
    int best = -1;
    int best_distance = 0;
    const auto consider = [&](const Entry& entry) {
      const int d_red = red - entry.red, d_green = green - entry.green, d_blue = blue - entry.blue;
      const int distance = d_red * d_red + d_green * d_green + d_blue * d_blue;
      if (best < 0 || distance < best_distance ||
          (distance == best_distance && entry.number < entries_[best].number)) {
        best_distance = distance;
        return true;
      }
      return false;
    };
    int up = first_at_green_[green];
    int down = up - 1;
    while (up < count || down >= 0) {
      if (up < count) {
        const int d_green = entries_[up].green - green;
        if (best >= 0 && d_green * d_green > best_distance) {
          up = count;
        } else {
          if (consider(entries_[up])) best = up;
          ++up;
        }
      }
      if (down >= 0) {
        const int d_green = green - entries_[down].green;
        if (best >= 0 && d_green * d_green > best_distance) {
          down = -1;
        } else {
          if (consider(entries_[down])) best = down;
          --down;
        }
      }
    }
    return entries_[best].number;
  }

 private:
  struct Entry {
    uint8_t green, red, blue, number;
  };
  std::vector<Entry> entries_;
  std::array<uint16_t, 256> first_at_green_{};
};

// The entries that can be nearest to some colour of a block of 16 levels a component: those
// no farther from the block than the farthest corner of the block is from the entry whose
// farthest corner is nearest (that entry is at most that far from every colour of the
// block). A colour's nearest entry is then found among a handful, not among 256. Each
// block's list is made when a colour first falls in it, from the list of the block of 32
// levels that holds it, made in turn from that of the block of 64 levels, made from the
// whole palette. A block's list is in the order of the entries' distances from the block,
// so that a search stops at the first entry farther from the block than the best found is
// from the colour.
class BlockCandidates {
 public:
  // With few colours to look up, the blocks of 32 levels hold the lists searched: making
  // the lists of the smaller blocks would cost more than they save.
  enum class Leaves : uint8_t { Of16Levels, Of32Levels };

  BlockCandidates(const std::vector<ColourValue>& palette, Leaves leaves) : leaves_(leaves) {
    if (leaves == Leaves::Of16Levels) inner_.resize(4096);
    for (size_t number = 0; number < palette.size() && number < 256; ++number) {
      const ColourValue& colour = palette[number];
      pool_.push_back({colour.Red, colour.Green, colour.Blue, static_cast<uint8_t>(number), 0});
    }
    whole_ = {0, static_cast<uint16_t>(pool_.size()), true};
  }

  // The nearest entry, the lowest number among equally near ones.
  uint8_t Find(int red, int green, int blue) {
    const List& list =
        leaves_ == Leaves::Of32Levels ? Middle(red, green, blue) : Inner(red, green, blue);
    const Entry* entry = pool_.data() + list.first;
    const Entry* const end = entry + list.count;
    // The distance and the number in one word: the least is the nearest entry, and among
    // equally near ones the lowest number.
    uint32_t best = ~0u;
    for (; entry != end && entry->near_block <= best; ++entry) {
      const int d_red = red - entry->red, d_green = green - entry->green,
                d_blue = blue - entry->blue;
      const auto distance =
          static_cast<uint32_t>(d_red * d_red + d_green * d_green + d_blue * d_blue);
      best = std::min(best, distance << 8 | entry->number);
    }
    return static_cast<uint8_t>(best);
  }

 private:
  struct Entry {
    uint8_t red, green, blue, number;
    // The least distance of the entry from the block's colours, times 256 (as the word
    // Find compares it with): no colour of the block is nearer the entry than that.
    uint32_t near_block;
  };
  struct List {
    uint32_t first = 0;
    uint16_t count = 0;
    bool made = false;
  };

  const List& Middle(int red, int green, int blue) {
    List& middle =
        middle_[(uint32_t(red) >> 5 << 6) | (uint32_t(green) >> 5 << 3) | (uint32_t(blue) >> 5)];
    if (!middle.made) {
      List& outer =
          outer_[(uint32_t(red) >> 6 << 4) | (uint32_t(green) >> 6 << 2) | (uint32_t(blue) >> 6)];
      if (!outer.made) Make(outer, red >> 6 << 6, green >> 6 << 6, blue >> 6 << 6, 63, whole_);
      Make(middle, red >> 5 << 5, green >> 5 << 5, blue >> 5 << 5, 31, outer);
      if (leaves_ == Leaves::Of32Levels) SortByNearness(middle);
    }
    return middle;
  }

  const List& Inner(int red, int green, int blue) {
    List& inner =
        inner_[(uint32_t(red) >> 4 << 8) | (uint32_t(green) >> 4 << 4) | (uint32_t(blue) >> 4)];
    if (!inner.made) {
      Make(inner, red >> 4 << 4, green >> 4 << 4, blue >> 4 << 4, 15, Middle(red, green, blue));
      SortByNearness(inner);
    }
    return inner;
  }

  // The entries of a list nearest the block first. (Among equally near entries the order
  // does not matter: Find's word holds the number.)
  void SortByNearness(const List& list) {
    Entry* const first = pool_.data() + list.first;
    std::sort(first, first + list.count, [](const Entry& one, const Entry& other) {
      return one.near_block < other.near_block;
    });
  }

  // The list of the block from `low` to `low + span` in each component, out of the list
  // `from` (which holds every entry that can be nearest there), in the order of `from`.
  void Make(List& list, int low_red, int low_green, int low_blue, int span, const List& from) {
    // Room first, so that `source` (in the pool) stays where it is while the list grows.
    if (pool_.capacity() < pool_.size() + from.count)
      pool_.reserve(2 * (pool_.size() + from.count));
    const Entry* const source = pool_.data() + from.first;
    std::array<int, 256> nearest;
    int bound = 1 << 30;
    for (int index = 0; index < from.count; ++index) {
      const Entry& entry = source[index];
      const int below[3] = {entry.red - low_red, entry.green - low_green, entry.blue - low_blue};
      int farthest = 0, near = 0;
      for (const int distance : below) {  // how far the entry lies above the block's low end
        const int above = span - distance;
        const int far = std::max(distance, above);
        const int inside = distance < 0 ? -distance : above < 0 ? -above : 0;
        farthest += far * far;
        near += inside * inside;
      }
      nearest[static_cast<size_t>(index)] = near;
      bound = std::min(bound, farthest);
    }
    list.first = static_cast<uint32_t>(pool_.size());
    for (int index = 0; index < from.count; ++index) {
      const int near = nearest[static_cast<size_t>(index)];
      if (near > bound) continue;
      pool_.push_back(source[index]);
      pool_.back().near_block = static_cast<uint32_t>(near) << 8;
    }
    list.count = static_cast<uint16_t>(pool_.size() - list.first);
    list.made = true;
  }

  std::vector<Entry> pool_;  // the palette first, then the lists
  List whole_;
  std::array<List, 64> outer_{};
  std::array<List, 512> middle_{};
  std::vector<List> inner_;
  Leaves leaves_;
};

// The nearest entry of a colour through a table of cells of CacheBits bits a component,
// each filled at its first use with the entry nearest to its middle: for a picture of many
// pixels, whose colours meet the same cells again and again. Dithering carries what the
// cell's rounding misses to the next pixels, so the table costs little accuracy there.
// Cells of 6 bits for a picture kept; of 5 (an eighth of the cells to fill, each looked up
// among the candidates of its 32-level block) for one shown at once.
template <int CacheBits>
class CachedNearest {
 public:
  CachedNearest(const std::vector<ColourValue>& palette, ReductionWorkspace::Buffers::NearestTable& table)
      : candidates_(palette, CacheBits >= 6 ? BlockCandidates::Leaves::Of16Levels : BlockCandidates::Leaves::Of32Levels),
        numbers_(table.numbers),
        known_(table.known),
        used_(table.used) {
    // A byte for each cell's entry and a bit for whether it is known.
    if (numbers_.size() < Cells) numbers_.resize(Cells);
    if (known_.size() < Cells / 64) known_.resize(Cells / 64);
    used_.clear();
  }
  // The table is left as it was found: all unknown.
  ~CachedNearest() {
    for (const uint32_t word : used_) known_[word] = 0;
  }
  CachedNearest(const CachedNearest&) = delete;
  CachedNearest& operator=(const CachedNearest&) = delete;

  uint8_t Find(int red, int green, int blue) {
    const uint32_t key = (uint32_t(red) >> Shift << (2 * CacheBits)) |
                         (uint32_t(green) >> Shift << CacheBits) | (uint32_t(blue) >> Shift);
    uint64_t& known = known_[key / 64];
    const uint64_t bit = uint64_t{1} << (key % 64);
    if ((known & bit) == 0) {
      if (known == 0) used_.push_back(key / 64);
      known |= bit;
      constexpr int Middle = 1 << (Shift - 1);
      constexpr int Corner = ~((1 << Shift) - 1);
      numbers_[key] = candidates_.Find((red & Corner) | Middle, (green & Corner) | Middle,
                                       (blue & Corner) | Middle);
    }
    return numbers_[key];
  }

 private:
  static constexpr int Shift = 8 - CacheBits;
  static constexpr size_t Cells = size_t{1} << (3 * CacheBits);
  BlockCandidates candidates_;
  std::vector<uint8_t>& numbers_;
  std::vector<uint64_t>& known_;
  std::vector<uint32_t>& used_;  // words of `known_` with a cell known
};

// How much of each pixel's error Floyd-Steinberg carries on, in eighths. With many colours,
// five eighths: the full error piles up noise in a photo's smooth areas, while five eighths
// still hide the palette's steps (and the picture stays nearer its source). With few
// colours the steps are wide and only the full error hides them.
int CarriedEighths(size_t palette_size) {
  return palette_size > 16 ? 5 : 8;
}

// Floyd-Steinberg, serpentine, in whole numbers on the components themselves: sixteenths
// of the error, carried to 7/16 ahead and 3/16, 5/16, 1/16 on the row below, for the row
// under way and the next, with a pixel of margin on either side. `Bytes` a pixel, 3 or 4
// (the alpha composed over black). Row after row, each from the caller's pixels.
template <int Bytes>
class FloydSteinbergRows {
 public:
  FloydSteinbergRows(const std::vector<ColourValue>& palette, int width)
      : palette_(palette),
        width_(width),
        current_(3 * (static_cast<size_t>(width) + 2), 0),
        next_(3 * (static_cast<size_t>(width) + 2), 0) {
    const int eighths = CarriedEighths(palette.size());
    // What is carried of a difference between wanted and shown, -255 to 255.
    for (int difference = -255; difference <= 255; ++difference) {
      carried_table_[static_cast<size_t>(difference + 255)] = difference * eighths / 8;
    }
    // A component plus its error, clamped: the error adds at most 255 either way.
    for (int value = -384; value < 640; ++value) {
      clamp_table_[static_cast<size_t>(value + 384)] = static_cast<uint8_t>(std::clamp(value, 0, 255));
    }
  }

  // No error carried into the next row: a new stripe starts there.
  void Restart() {
    std::fill(current_.begin(), current_.end(), 0);
    std::fill(next_.begin(), next_.end(), 0);
  }

  // Row `row` of the picture (its number gives the direction): `pixels` its first pixel,
  // `out` its first colour number.
  template <typename Nearest>
  void Row(int row, const uint8_t* pixels, uint8_t* out_row, Nearest& nearest) {
    const int* const carried = carried_table_.data() + 255;
    const uint8_t* const clamped = clamp_table_.data() + 384;
    const std::vector<ColourValue>& palette = palette_;
    const int width = width_;
    const bool left_to_right = row % 2 == 0;
    const int ahead = left_to_right ? 1 : -1;
    const int first = left_to_right ? 0 : width - 1;
    const uint8_t* source = pixels + static_cast<size_t>(first) * Bytes;
    uint8_t* out = out_row + first;
    int* here = current_.data() + 3 * (first + 1);
    int* below = next_.data() + 3 * (first + 1);
    const int step = 3 * ahead;
    for (int count = 0; count < width; ++count) {
      int red = source[0], green = source[1], blue = source[2];
      if constexpr (Bytes == 4) {
        if (source[3] != 255) {
          red = Composed(source[0], source[3]);
          green = Composed(source[1], source[3]);
          blue = Composed(source[2], source[3]);
        }
      }
      // Sixteenths to the nearest whole, halves up (an arithmetic shift rounds down).
      red = clamped[red + ((here[0] + 8) >> 4)];
      green = clamped[green + ((here[1] + 8) >> 4)];
      blue = clamped[blue + ((here[2] + 8) >> 4)];
      const uint8_t number = nearest.Find(red, green, blue);
      *out = number;
      const ColourValue& shown = palette[number];
      const int error[3] = {carried[red - shown.Red], carried[green - shown.Green],
                            carried[blue - shown.Blue]};
      for (int component = 0; component < 3; ++component) {
        here[step + component] += 7 * error[component];
        below[component - step] += 3 * error[component];
        below[component] += 5 * error[component];
        below[step + component] += error[component];
      }
      source += Bytes * ahead;
      out += ahead;
      here += step;
      below += step;
    }
    current_.swap(next_);
    std::fill(next_.begin(), next_.end(), 0);
  }

 private:
  const std::vector<ColourValue>& palette_;
  int width_;
  std::array<int, 511> carried_table_;
  std::array<uint8_t, 1024> clamp_table_;
  std::vector<int> current_;
  std::vector<int> next_;
};

// Rows `first_row` to `end_row` of a picture dithered, no error carried into the first.
template <int Bytes, typename Nearest>
void FloydSteinberg(const PixelPicture& picture, const std::vector<ColourValue>& palette,
                    int first_row, int end_row, Nearest& nearest, std::vector<uint8_t>& colours) {
  FloydSteinbergRows<Bytes> rows(palette, picture.width);
  for (int row = first_row; row < end_row; ++row) {
    const size_t row_start = static_cast<size_t>(row) * static_cast<size_t>(picture.width);
    rows.Row(row, picture.pixels + row_start * Bytes, colours.data() + row_start, nearest);
  }
}

// The palette as the ordered dithering sees it: the nearest entry, and what it shows.
class PaletteShown final : public ShownColours {
 public:
  PaletteShown(const std::vector<ColourValue>& palette, const NearestInPalette& nearest)
      : palette_(palette), nearest_(nearest) {}
  uint8_t Choose(const SignedRgb& wanted) const override {
    return nearest_.Find(wanted.red, wanted.green, wanted.blue);
  }
  SignedRgb Shown(uint8_t value) const override {
    const ColourValue& colour = palette_[value];
    return {colour.Red, colour.Green, colour.Blue};
  }

 private:
  const std::vector<ColourValue>& palette_;
  const NearestInPalette& nearest_;
};

// Any method but Floyd-Steinberg: through the Ditherer, row by row.
void RemapByDitherer(const PixelPicture& picture, const std::vector<ColourValue>& palette,
                     const NearestInPalette& nearest, DitherMethod method,
                     std::vector<uint8_t>& colours) {
  const PaletteShown shown(palette, nearest);
  Ditherer ditherer;
  ditherer.Start(method, picture.width);
  std::vector<SignedRgb> wanted(static_cast<size_t>(picture.width));
  for (int row = 0; row < picture.height; ++row) {
    const size_t row_start = static_cast<size_t>(row) * static_cast<size_t>(picture.width);
    for (int column = 0; column < picture.width; ++column) {
      const ColourValue colour = PixelAt(picture, row_start + static_cast<size_t>(column), 8);
      wanted[static_cast<size_t>(column)] = {colour.Red, colour.Green, colour.Blue};
    }
    ditherer.DitherRow(wanted.data(), picture.width, row, shown, colours.data() + row_start);
  }
}

constexpr size_t MinimumForBlocks = 32768;

// The stripes a picture is dithered in (see DitherInStripes), and the first row of each.
int StripeCount(int width, int height) {
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  return static_cast<int>(std::clamp<size_t>(pixels / 32768, 1, std::min(8, height)));
}

int StripeStart(int height, int stripes, int stripe) {
  return static_cast<int>(static_cast<int64_t>(height) * stripe / stripes);
}

// A large picture is dithered in stripes of rows, each carrying its error only within
// itself, so that stripes can be dithered side by side: a stripe for every 2^15 pixels, at
// most eight, whatever the threads (the same picture gives the same colours on every
// machine). The threads the workspace allows take the stripes in turn, each with a table
// of its own. `dither(first_row, end_row, table)` dithers a stripe.
template <typename Dither>
void DitherInStripes(const PixelPicture& picture, ReductionWorkspace::Buffers& buffers,
                     const Dither& dither) {
  const int stripes = StripeCount(picture.width, picture.height);
  const int threads = std::clamp(buffers.threads, 1, stripes);
  if (buffers.nearest_tables.size() < static_cast<size_t>(threads)) {
    buffers.nearest_tables.resize(static_cast<size_t>(threads));
  }
  InParts(threads, stripes, [&](size_t worker, int stripe) {
    dither(StripeStart(picture.height, stripes, stripe), StripeStart(picture.height, stripes, stripe + 1),
           buffers.nearest_tables[worker]);
  });
}

// A colour number per pixel into `palette`: the nearest entry, or dithered.
void RemapToPalette(const PixelPicture& picture, const std::vector<ColourValue>& palette,
                    Dithering dithering, DitherMethod method, ColourEffort effort,
                    ReductionWorkspace::Buffers& buffers, std::vector<uint8_t>& colours) {
  const NearestInPalette nearest(palette);
  colours.resize(PixelCount(picture));
  if (dithering == Dithering::Off) {
    uint32_t last_key = 0xFFFFFFFFu;
    uint8_t last_number = 0;
    for (size_t pixel = 0; pixel < colours.size(); ++pixel) {
      const ColourValue colour = PixelAt(picture, pixel, 8);
      if (const uint32_t key = Key(colour); key != last_key) {
        last_number = nearest.Find(colour.Red, colour.Green, colour.Blue);
        last_key = key;
      }
      colours[pixel] = last_number;
    }
    return;
  }
  if (method != DitherMethod::FloydSteinberg) {
    RemapByDitherer(picture, palette, nearest, method, colours);
    return;
  }
  const auto dither = [&](int first_row, int end_row, auto& finder) {
    if (picture.layout == PixelLayout::Rgb) {
      FloydSteinberg<3>(picture, palette, first_row, end_row, finder, colours);
    } else {
      FloydSteinberg<4>(picture, palette, first_row, end_row, finder, colours);
    }
  };
  if (effort == ColourEffort::Shown) {
    DitherInStripes(picture, buffers, [&](int first_row, int end_row, auto& table) {
      CachedNearest<5> cached(palette, table);
      dither(first_row, end_row, cached);
    });
    return;
  }
  if (PixelCount(picture) < MinimumForBlocks) {
    // A small picture's colours are few: each gets its own nearest entry.
    BlockCandidates candidates(palette, BlockCandidates::Leaves::Of32Levels);
    dither(0, picture.height, candidates);
    return;
  }
  DitherInStripes(picture, buffers, [&](int first_row, int end_row, auto& table) {
    CachedNearest<6> cached(palette, table);
    dither(first_row, end_row, cached);
  });
}

}  // namespace

// What a RowMapper keeps between rows: the way each colour finds its entry, and the error
// carried to the next row.
struct RowMapper::State {
  State(const std::vector<ColourValue>& given, int picture_width, int picture_height, const ReductionOptions& options)
      : palette(given),
        width(picture_width),
        height(picture_height),
        dithering(options.dithering),
        method(options.method),
        buffers((options.workspace != nullptr ? *options.workspace : own).Get()),
        nearest(palette),
        stripes(StripeCount(picture_width, picture_height)),
        floyd_steinberg(palette, picture_width) {}

  std::vector<ColourValue> palette;
  int width;
  int height;
  Dithering dithering;
  DitherMethod method;
  ReductionWorkspace own;
  ReductionWorkspace::Buffers& buffers;
  NearestInPalette nearest;
  int row = 0;
  int stripes;
  int stripe = 0;
  FloydSteinbergRows<4> floyd_steinberg;
  // Floyd-Steinberg's way to the entries: each colour's own for a small picture kept, a
  // table of cells for a large one or one shown at once (the same for every stripe, as
  // each cell's entry is).
  std::optional<BlockCandidates> candidates;
  std::optional<CachedNearest<6>> cached;
  std::optional<CachedNearest<5>> shown_cached;
  // Any other method's.
  std::optional<PaletteShown> shown;
  Ditherer ditherer;
  std::vector<SignedRgb> wanted;
};

RowMapper::RowMapper(const std::vector<ColourValue>& palette, int width, int height, const ReductionOptions& options)
    : state_(std::make_unique<State>(palette, width, height, options)) {
  State& state = *state_;
  if (state.dithering == Dithering::Off) return;
  if (state.method != DitherMethod::FloydSteinberg) {
    state.shown.emplace(state.palette, state.nearest);
    state.ditherer.Start(state.method, width);
    state.wanted.resize(static_cast<size_t>(width));
  } else if (options.effort == ColourEffort::Shown) {
    if (state.buffers.nearest_tables.empty()) state.buffers.nearest_tables.resize(1);
    state.shown_cached.emplace(state.palette, state.buffers.nearest_tables[0]);
  } else if (static_cast<size_t>(width) * static_cast<size_t>(height) < MinimumForBlocks) {
    state.candidates.emplace(state.palette, BlockCandidates::Leaves::Of32Levels);
  } else {
    if (state.buffers.nearest_tables.empty()) state.buffers.nearest_tables.resize(1);
    state.cached.emplace(state.palette, state.buffers.nearest_tables[0]);
  }
}

RowMapper::~RowMapper() = default;

void RowMapper::Map(const uint8_t* rgba, uint8_t* colours) {
  State& state = *state_;
  const int row = state.row++;
  const PixelPicture line{rgba, state.width, 1, PixelLayout::Rgba};
  if (state.dithering == Dithering::Off) {
    for (int column = 0; column < state.width; ++column) {
      const ColourValue colour = PixelAt(line, static_cast<size_t>(column), 8);
      colours[column] = state.nearest.Find(colour.Red, colour.Green, colour.Blue);
    }
  } else if (state.shown) {
    for (int column = 0; column < state.width; ++column) {
      const ColourValue colour = PixelAt(line, static_cast<size_t>(column), 8);
      state.wanted[static_cast<size_t>(column)] = {colour.Red, colour.Green, colour.Blue};
    }
    state.ditherer.DitherRow(state.wanted.data(), state.width, row, *state.shown, colours);
  } else if (state.candidates) {
    state.floyd_steinberg.Row(row, rgba, colours, *state.candidates);
  } else {
    // A new stripe carries no error from the one before.
    bool restart = false;
    while (state.stripe + 1 < state.stripes && row >= StripeStart(state.height, state.stripes, state.stripe + 1)) {
      ++state.stripe;
      restart = true;
    }
    if (restart) state.floyd_steinberg.Restart();
    if (state.shown_cached) {
      state.floyd_steinberg.Row(row, rgba, colours, *state.shown_cached);
    } else {
      state.floyd_steinberg.Row(row, rgba, colours, *state.cached);
    }
  }
}

ReductionResult PaletteFromRows(PixelRows& rows, int width, int height, const ReductionOptions& options,
                                std::vector<ColourValue>& palette) {
  try {
    ReductionWorkspace own;
    ReductionWorkspace::Buffers& buffers = (options.workspace != nullptr ? *options.workspace : own).Get();
    if (buffers.cells.size() < Cells) buffers.cells.resize(Cells);
    buffers.cells_used.clear();
    // As CellHistogram counts a picture kept whole, every few pixels beyond 2^29.
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    constexpr size_t MostCounted = size_t{1} << 29;
    const size_t step = pixels > MostCounted ? pixels / MostCounted + 1 : 1;
    for (int row = 0; row < height; ++row) {
      const size_t row_start = static_cast<size_t>(row) * static_cast<size_t>(width);
      const size_t first = (step - row_start % step) % step;
      CountInCells({rows.Row(row), width, 1, PixelLayout::Rgba}, first, static_cast<size_t>(width), step,
                   buffers.cells.data(), nullptr, 0, &buffers.cells_used);
    }
    const std::vector<liq_histogram_entry> entries = TakeEntries(buffers, false);
    const int maximum = std::clamp(options.maximum_colours, 2, 256);
    if (options.effort == ColourEffort::Shown) {
      return PaletteFromEntries(InCoarserCells(entries), maximum, ShownSpeed, buffers, palette);
    }
    return PaletteFromEntries(entries, maximum, HistogramSpeed, buffers, palette);
  } catch (const std::bad_alloc&) {
    return ReductionResult::OutOfMemory;
  }
}

namespace {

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

// A large picture mapped without the library, which would keep a copy of 16 bytes a pixel
// below 4 million pixels: a picture kept whole through the stripes, one given by rows row
// after row, with the same colours.
ReductionResult MapInOwnLoop(const PixelPicture& picture, const std::vector<ColourValue>& palette,
                             Dithering dithering, std::vector<uint8_t>& colours) {
  if (picture.rows == nullptr) {
    ReductionWorkspace own;
    RemapToPalette(picture, palette, dithering, DitherMethod::FloydSteinberg, ColourEffort::Kept, own.Get(), colours);
    return ReductionResult::Done;
  }
  ReductionOptions options;
  options.dithering = dithering;
  RowMapper mapper(palette, picture.width, picture.height, options);
  colours.resize(PixelCount(picture));
  for (int row = 0; row < picture.height; ++row) {
    mapper.Map(picture.rows->Row(row), colours.data() + static_cast<size_t>(row) * static_cast<size_t>(picture.width));
  }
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
  if (precision == 8) {
    ReductionWorkspace own;
    ReductionWorkspace::Buffers& buffers = (options.workspace != nullptr ? *options.workspace : own).Get();
    const ReductionResult chosen =
        PaletteFromHistogram(picture, maximum, palette_only, options.effort, buffers, result.palette);
    if (chosen != ReductionResult::Done || palette_only) return chosen;
    RemapToPalette(picture, result.palette, options.dithering, options.method, options.effort, buffers,
                   result.colours);
    return ReductionResult::Done;
  }
  const ReductionResult quantised = Quantise(picture, precision, maximum, {}, options.dithering,
                                             result.palette, palette_only ? nullptr : &result.colours);
  if (quantised != ReductionResult::Done) return quantised;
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

std::vector<bool> LeaveOutUncovered(const uint8_t* rgba, size_t pixels, std::vector<uint8_t>& rgb) {
  std::vector<bool> left_out(pixels);
  rgb.resize(3 * pixels);
  const uint8_t* stand_in = nullptr;
  for (size_t pixel = 0; pixel < pixels && stand_in == nullptr; ++pixel) {
    if (rgba[4 * pixel + 3] >= 128) stand_in = &rgba[4 * pixel];
  }
  const uint8_t black[3] = {0, 0, 0};
  for (size_t pixel = 0; pixel < pixels; ++pixel) {
    left_out[pixel] = rgba[4 * pixel + 3] < 128;
    std::memcpy(&rgb[3 * pixel], left_out[pixel] ? (stand_in != nullptr ? stand_in : black) : &rgba[4 * pixel], 3);
  }
  return left_out;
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
  if ((picture.pixels == nullptr && picture.rows == nullptr) || picture.width <= 0 || picture.height <= 0 ||
      palette.empty()) {
    colours.clear();
    return palette.empty() && picture.width > 0 && picture.height > 0 ? ReductionResult::Failed
                                                                       : ReductionResult::Done;
  }
  try {
    if (picture.rows == nullptr && PixelCount(picture) <= LargestPictureMappedByLibrary) {
      return MapToPaletteUnguarded(picture, palette, dithering, colours);
    }
    return MapInOwnLoop(picture, palette, dithering, colours);
  } catch (const std::bad_alloc&) {
    return ReductionResult::OutOfMemory;
  }
}

std::string ColourLibraryVersion() { return std::string("libimagequant ") + LIQ_VERSION_STRING; }

}  // namespace murv
