// A HEIF file is a tree of boxes (ISO/IEC 14496-12): a 32-bit size (1: a 64-bit size
// follows the type, 0: to the end of its parent), a four-letter type, the body. The boxes
// read here all sit in the top-level `meta` box:
//   iprp/ipco  the properties, numbered from 1 in their order: hvcC, av1C, ispe, ...
//   iprp/ipma  for each item, the numbers of its properties
//   iloc       where each item's data lies: in the file, in the `idat` box, or in another
//              item's data
//   iref       references between items, among them those of data taken from another item
// HEVC data is NAL units, each after a 4-byte length, as the decoder is handed them; AV1
// data is OBUs (ISO/IEC 23008-2 and the AV1 bitstream format for the setups).
#include "formats/heif/heif_coded_size.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <optional>
#include <utility>

namespace murv {

namespace {

using Bytes = std::span<const uint8_t>;

constexpr uint32_t FourLetters(const char (&name)[5]) {
  return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 |
         uint32_t(uint8_t(name[2])) << 8 | uint32_t(uint8_t(name[3]));
}

// Big-endian numbers from the front of a span; past its end every read gives 0 and the
// reader is no longer `good`.
class ByteReader {
 public:
  explicit ByteReader(Bytes bytes) : bytes_(bytes) {}
  uint64_t Number(size_t size) {
    if (size > 8 || bytes_.size() - at_ < size) {
      good_ = false;
      at_ = bytes_.size();
      return 0;
    }
    uint64_t value = 0;
    for (size_t index = 0; index < size; ++index) value = value << 8 | bytes_[at_++];
    return value;
  }
  Bytes Take(size_t size) {
    if (bytes_.size() - at_ < size) {
      good_ = false;
      at_ = bytes_.size();
      return {};
    }
    const Bytes taken = bytes_.subspan(at_, size);
    at_ += size;
    return taken;
  }
  Bytes Rest() const { return bytes_.subspan(at_); }
  bool good() const { return good_; }

 private:
  Bytes bytes_;
  size_t at_ = 0;
  bool good_ = true;
};

// Bits from the front, most significant first; past the end they are 0.
class BitReader {
 public:
  explicit BitReader(Bytes bytes) : bytes_(bytes) {}
  uint32_t Bits(int count) {
    uint32_t value = 0;
    for (int index = 0; index < count; ++index) {
      const size_t byte = at_ >> 3;
      const uint32_t bit = byte < bytes_.size() ? (bytes_[byte] >> (7 - (at_ & 7))) & 1u : 0u;
      if (byte >= bytes_.size()) good_ = false;
      value = value << 1 | bit;
      ++at_;
    }
    return value;
  }
  void Skip(size_t count) { at_ += count; }
  // Exp-Golomb ue(v); more than 31 leading zeros is no number of these setups.
  uint32_t Golomb() {
    int zeros = 0;
    while (Bits(1) == 0) {
      if (++zeros > 31 || !good_) {
        good_ = false;
        return 0;
      }
    }
    return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + Bits(zeros));
  }
  bool good() const { return good_ && (at_ + 7) / 8 <= bytes_.size(); }

 private:
  Bytes bytes_;
  size_t at_ = 0;
  bool good_ = true;
};

struct Box {
  uint32_t type = 0;
  Bytes body;
};

// The next box of `rest`, taken off it; nullopt at its end or at a box that does not fit.
std::optional<Box> NextBox(Bytes& rest) {
  ByteReader reader(rest);
  uint64_t size = reader.Number(4);
  const uint32_t type = static_cast<uint32_t>(reader.Number(4));
  size_t header = 8;
  if (size == 1) {
    size = reader.Number(8);
    header = 16;
  } else if (size == 0) {
    size = rest.size();
  }
  if (!reader.good() || size < header || size > rest.size()) return std::nullopt;
  Box box{type, rest.subspan(header, static_cast<size_t>(size) - header)};
  rest = rest.subspan(static_cast<size_t>(size));
  return box;
}

std::optional<Box> FindBox(Bytes boxes, uint32_t type) {
  while (std::optional<Box> box = NextBox(boxes)) {
    if (box->type == type) return box;
  }
  return std::nullopt;
}

struct Size {
  int64_t width = 0;
  int64_t height = 0;
};

void TakeLarger(std::optional<Size>& largest, const std::optional<Size>& found) {
  if (!found) return;
  if (!largest) largest = Size{};
  largest->width = std::max(largest->width, found->width);
  largest->height = std::max(largest->height, found->height);
}

// HEVC's sequence parameter set, a NAL unit of type 33 with its 2-byte header: the coded
// size, pic_width_in_luma_samples and pic_height_in_luma_samples, after the profile, tier
// and level.
std::optional<Size> SequenceParameterSetSize(Bytes unit) {
  // The payload without its emulation prevention bytes (00 00 03); the size comes within
  // the first hundred or so bytes.
  constexpr size_t Needed = 256;
  std::vector<uint8_t> payload;
  payload.reserve(Needed);
  int zeros = 0;
  for (size_t index = 2; index < unit.size() && payload.size() < Needed; ++index) {
    if (zeros >= 2 && unit[index] == 3) {
      zeros = 0;
      continue;
    }
    zeros = unit[index] == 0 ? zeros + 1 : 0;
    payload.push_back(unit[index]);
  }
  BitReader bits(payload);
  bits.Skip(4);                              // sps_video_parameter_set_id
  const uint32_t sub_layers = bits.Bits(3);  // sps_max_sub_layers_minus1
  bits.Skip(1);
  bits.Skip(88 + 8);  // general profile, tier and level
  std::vector<std::pair<bool, bool>> present;
  for (uint32_t layer = 0; layer < sub_layers; ++layer) {
    const bool profile = bits.Bits(1) != 0;
    present.emplace_back(profile, bits.Bits(1) != 0);
  }
  if (sub_layers > 0) bits.Skip(2 * (8 - sub_layers));
  for (const auto& [profile, level] : present) bits.Skip((profile ? 88 : 0) + (level ? 8 : 0));
  bits.Golomb();                         // sps_seq_parameter_set_id
  if (bits.Golomb() == 3) bits.Skip(1);  // chroma_format_idc, separate_colour_plane_flag
  const Size size{bits.Golomb(), bits.Golomb()};
  if (!bits.good()) return std::nullopt;
  return size;
}

constexpr int SequenceParameterSetType = 33;

int HevcUnitType(Bytes unit) {
  return unit.empty() ? -1 : (unit[0] >> 1) & 0x3F;
}

// The hvcC property: 22 bytes of profile and format, the number of arrays, then arrays of
// NAL units of one type: type, count (2 bytes), and each unit after its 2-byte length.
std::optional<Size> HevcSetupSize(Bytes property) {
  ByteReader reader(property);
  reader.Take(22);
  const uint64_t arrays = reader.Number(1);
  std::optional<Size> largest;
  for (uint64_t array = 0; array < arrays && reader.good(); ++array) {
    const int type = static_cast<int>(reader.Number(1) & 0x3F);
    const uint64_t units = reader.Number(2);
    for (uint64_t unit = 0; unit < units && reader.good(); ++unit) {
      const Bytes bytes = reader.Take(reader.Number(2));
      if (type == SequenceParameterSetType && HevcUnitType(bytes) == type) {
        TakeLarger(largest, SequenceParameterSetSize(bytes));
      }
    }
  }
  return largest;
}

// What of AV1's sequence header a frame header needs to be read as far as its size.
struct SequenceHeader {
  Size largest;  // max_frame_width and max_frame_height
  int width_bits = 0;
  int height_bits = 0;
  bool reduced_still_picture = false;
  bool decoder_model = false;
  bool equal_picture_interval = false;
  int removal_time_bits = 0;
  int presentation_time_bits = 0;
  // operating_point_idc of each operating point with a decoder model.
  std::vector<uint32_t> modelled_points;
  int frame_id_bits = 0;  // 0: no frame ids
  int order_hint_bits = 0;
  int screen_content_tools = 0;  // 2: each frame says
  int integer_mv = 0;            // 2: each frame says
  bool superres = false;
};

constexpr uint32_t ChosenPerFrame = 2;

// The timing, decoder model and operating points of a sequence header that has them.
void ReadOperatingPoints(BitReader& bits, SequenceHeader& sequence) {
  uint32_t buffer_delay_bits = 0;
  if (bits.Bits(1) != 0) {  // timing_info_present_flag
    bits.Skip(32 + 32);
    sequence.equal_picture_interval = bits.Bits(1) != 0;
    if (sequence.equal_picture_interval) {  // num_ticks_per_picture_minus_1, uvlc
      int zeros = 0;
      while (bits.Bits(1) == 0 && zeros < 32 && bits.good()) ++zeros;
      if (zeros < 32) bits.Skip(static_cast<size_t>(zeros));
    }
    sequence.decoder_model = bits.Bits(1) != 0;
    if (sequence.decoder_model) {
      buffer_delay_bits = bits.Bits(5) + 1;
      bits.Skip(32);
      sequence.removal_time_bits = static_cast<int>(bits.Bits(5)) + 1;
      sequence.presentation_time_bits = static_cast<int>(bits.Bits(5)) + 1;
    }
  }
  const bool display_delay = bits.Bits(1) != 0;
  const uint32_t points = bits.Bits(5) + 1;
  for (uint32_t point = 0; point < points && bits.good(); ++point) {
    const uint32_t idc = bits.Bits(12);   // operating_point_idc
    if (bits.Bits(5) > 7) bits.Skip(1);  // seq_level_idx, seq_tier
    if (sequence.decoder_model && bits.Bits(1) != 0) {
      bits.Skip(2 * buffer_delay_bits + 1);
      sequence.modelled_points.push_back(idc);
    }
    if (display_delay && bits.Bits(1) != 0) bits.Skip(4);
  }
}

// The tools a sequence allows, as far as frame headers depend on them.
void ReadSequenceTools(BitReader& bits, SequenceHeader& sequence) {
  if (!sequence.reduced_still_picture && bits.Bits(1) != 0) {  // frame_id_numbers_present_flag
    const uint32_t delta_bits = bits.Bits(4) + 2;
    sequence.frame_id_bits = static_cast<int>(bits.Bits(3) + 1 + delta_bits);
  }
  bits.Skip(3);  // 128 x 128 superblocks, filter intra, intra edge filter
  sequence.screen_content_tools = ChosenPerFrame;
  sequence.integer_mv = ChosenPerFrame;
  if (!sequence.reduced_still_picture) {
    bits.Skip(4);  // interintra, masked compound, warped motion, dual filter
    const bool order_hint = bits.Bits(1) != 0;
    if (order_hint) bits.Skip(2);  // jnt_comp, ref_frame_mvs
    if (bits.Bits(1) == 0) sequence.screen_content_tools = bits.Bits(1);
    if (sequence.screen_content_tools > 0) {
      if (bits.Bits(1) == 0) sequence.integer_mv = bits.Bits(1);
    }
    if (order_hint) sequence.order_hint_bits = static_cast<int>(bits.Bits(3)) + 1;
  }
  sequence.superres = bits.Bits(1) != 0;
}

// AV1's sequence header OBU: the largest frame any frame of the sequence may be,
// max_frame_width_minus_1 and max_frame_height_minus_1, after the timing and the operating
// points; and what its frame headers need.
std::optional<SequenceHeader> ReadSequenceHeader(Bytes payload) {
  BitReader bits(payload);
  SequenceHeader sequence;
  bits.Skip(3 + 1);  // seq_profile, still_picture
  sequence.reduced_still_picture = bits.Bits(1) != 0;
  if (sequence.reduced_still_picture) {
    bits.Skip(5);
  } else {
    ReadOperatingPoints(bits, sequence);
  }
  sequence.width_bits = static_cast<int>(bits.Bits(4)) + 1;
  sequence.height_bits = static_cast<int>(bits.Bits(4)) + 1;
  sequence.largest = {int64_t{bits.Bits(sequence.width_bits)} + 1, int64_t{bits.Bits(sequence.height_bits)} + 1};
  if (!bits.good()) return std::nullopt;
  ReadSequenceTools(bits, sequence);
  return sequence;
}

// The size an AV1 frame header gives an intra frame (the only kind a still picture has):
// its own frame size where it overrides the sequence's largest, and its render size,
// each up to 65536, whatever the sequence header allows. nullopt for a frame that shows
// one decoded before, for an inter frame (whose size comes from the frames it refers to)
// and for a header cut short. `temporal` and `spatial` are the layer of its OBU.
std::optional<Size> FrameHeaderSize(Bytes payload, const SequenceHeader& sequence, uint32_t temporal,
                                    uint32_t spatial) {
  constexpr uint32_t KeyFrame = 0, IntraOnlyFrame = 2, SwitchFrame = 3;
  BitReader bits(payload);
  uint32_t type = KeyFrame;
  bool shown = true;
  bool error_resilient = true;
  if (!sequence.reduced_still_picture) {
    if (bits.Bits(1) != 0) return std::nullopt;  // show_existing_frame
    type = bits.Bits(2);
    shown = bits.Bits(1) != 0;
    if (shown && sequence.decoder_model && !sequence.equal_picture_interval)
      bits.Skip(static_cast<size_t>(sequence.presentation_time_bits));
    if (!shown) bits.Skip(1);  // showable_frame
    if (type != SwitchFrame && !(type == KeyFrame && shown)) error_resilient = bits.Bits(1) != 0;
  }
  if (type != KeyFrame && type != IntraOnlyFrame) return std::nullopt;
  bits.Skip(1);  // disable_cdf_update
  uint32_t screen_content_tools = sequence.screen_content_tools;
  if (screen_content_tools == ChosenPerFrame) screen_content_tools = bits.Bits(1);
  if (screen_content_tools != 0 && sequence.integer_mv == ChosenPerFrame) bits.Skip(1);
  bits.Skip(static_cast<size_t>(sequence.frame_id_bits));
  const bool size_override = !sequence.reduced_still_picture && bits.Bits(1) != 0;
  bits.Skip(static_cast<size_t>(sequence.order_hint_bits));
  if (sequence.decoder_model && bits.Bits(1) != 0) {  // buffer_removal_time_present_flag
    for (const uint32_t idc : sequence.modelled_points) {
      const bool in_layer = ((idc >> temporal) & 1) != 0 && ((idc >> (spatial + 8)) & 1) != 0;
      if (idc == 0 || in_layer) bits.Skip(static_cast<size_t>(sequence.removal_time_bits));
    }
  }
  constexpr uint32_t AllFrames = 0xFF;
  const uint32_t refreshed = type == KeyFrame && shown ? AllFrames : bits.Bits(8);
  if (refreshed != AllFrames && error_resilient) bits.Skip(8 * static_cast<size_t>(sequence.order_hint_bits));
  Size size = sequence.largest;
  if (size_override) {
    size.width = int64_t{bits.Bits(sequence.width_bits)} + 1;
    size.height = int64_t{bits.Bits(sequence.height_bits)} + 1;
  }
  if (sequence.superres && bits.Bits(1) != 0) bits.Skip(3);  // use_superres, coded_denom
  if (bits.Bits(1) != 0) {  // render_and_frame_size_different
    size.width = std::max<int64_t>(size.width, int64_t{bits.Bits(16)} + 1);
    size.height = std::max<int64_t>(size.height, int64_t{bits.Bits(16)} + 1);
  }
  if (!bits.good()) return std::nullopt;
  return size;
}

// The largest size of the setups in a run of NAL units or OBUs. For AV1 the last sequence
// header read, which the frame headers after it follow.
struct Scan {
  std::optional<Size> largest;
  std::optional<SequenceHeader> sequence;
};

void ScanHevcUnits(Bytes data, Scan& scan) {
  ByteReader reader(data);
  while (reader.good() && !reader.Rest().empty()) {
    const Bytes unit = reader.Take(reader.Number(4));
    if (HevcUnitType(unit) == SequenceParameterSetType)
      TakeLarger(scan.largest, SequenceParameterSetSize(unit));
  }
}

// OBUs: a header byte (type in bits 6-3, an extension byte of the layer when bit 2 is set,
// a size field when bit 1 is), the size as LEB128, the payload; without a size field it
// runs to the end.
void ScanAv1Units(Bytes data, Scan& scan) {
  constexpr uint64_t SequenceHeaderType = 1, FrameHeaderType = 3, FrameType = 6, RedundantFrameHeaderType = 7;
  ByteReader reader(data);
  while (reader.good() && !reader.Rest().empty()) {
    const uint64_t header = reader.Number(1);
    const uint64_t layer = (header & 0x04) != 0 ? reader.Number(1) : 0;
    uint64_t size = reader.Rest().size();
    if ((header & 0x02) != 0) {
      size = 0;
      for (int byte = 0; byte < 8; ++byte) {
        const uint64_t value = reader.Number(1);
        size |= (value & 0x7F) << (7 * byte);
        if ((value & 0x80) == 0) break;
      }
    }
    const Bytes payload = reader.Take(static_cast<size_t>(std::min<uint64_t>(size, SIZE_MAX)));
    if (!reader.good()) break;
    const uint64_t type = (header >> 3) & 0x0F;
    if (type == SequenceHeaderType) {
      if (std::optional<SequenceHeader> sequence = ReadSequenceHeader(payload)) {
        TakeLarger(scan.largest, sequence->largest);
        scan.sequence = std::move(sequence);
      }
    } else if ((type == FrameHeaderType || type == FrameType || type == RedundantFrameHeaderType) && scan.sequence) {
      const auto temporal = static_cast<uint32_t>(layer >> 5), spatial = static_cast<uint32_t>((layer >> 3) & 3);
      TakeLarger(scan.largest, FrameHeaderSize(payload, *scan.sequence, temporal, spatial));
    }
  }
}

// Hevc and Av1: coded data. Grid and Overlay: pictures made of others, on a canvas of the
// size their data gives.
enum class Coding : uint8_t { None, Hevc, Av1, Grid, Overlay };

struct Item {
  Coding coding = Coding::None;
  std::optional<Size> setup;
  std::optional<Size> header;
  // AV1: the sequence header of its av1C, which frame headers in its data may follow.
  std::optional<SequenceHeader> sequence;
  std::vector<Bytes> data;
};

// iinf's item types, in `types`, and in `items` those made of other pictures. Each `infe` of
// version 2 or 3: the item's number (2 or 4 bytes), its protection index (2), its type.
void ReadItemTypes(Bytes iinf, std::map<uint32_t, Item>& items, std::map<uint32_t, uint32_t>& types) {
  ByteReader reader(iinf);
  const uint64_t version = reader.Number(1);
  reader.Number(3);
  reader.Number(version == 0 ? 2 : 4);  // entry_count; the boxes say how many there are
  Bytes rest = reader.Rest();
  while (std::optional<Box> infe = NextBox(rest)) {
    if (infe->type != FourLetters("infe")) continue;
    ByteReader entry(infe->body);
    const uint64_t entry_version = entry.Number(1);
    entry.Number(3);
    if (entry_version < 2) continue;
    const auto identity = static_cast<uint32_t>(entry.Number(entry_version == 2 ? 2 : 4));
    entry.Number(2);
    const uint64_t type = entry.Number(4);
    if (!entry.good()) continue;
    types[identity] = static_cast<uint32_t>(type);
    if (type == FourLetters("grid")) items[identity].coding = Coding::Grid;
    if (type == FourLetters("iovl")) items[identity].coding = Coding::Overlay;
  }
}

// The canvas of a grid (version, flags, rows and columns less one, then its width and
// height) or an overlay (version, flags, a fill colour of four 16-bit values, width and
// height): 16-bit sides, or 32-bit when bit 0 of the flags is set.
std::optional<Size> CanvasSize(Bytes data, Coding coding) {
  ByteReader reader(data);
  reader.Number(1);
  const bool wide = (reader.Number(1) & 1) != 0;
  reader.Take(coding == Coding::Grid ? 2 : 8);
  const Size size{static_cast<int64_t>(reader.Number(wide ? 4 : 2)),
                  static_cast<int64_t>(reader.Number(wide ? 4 : 2))};
  if (!reader.good()) return std::nullopt;
  return size;
}

// ipco's properties and ipma's associations, into the items.
void ReadProperties(Bytes iprp, std::map<uint32_t, Item>& items) {
  std::vector<Box> properties;
  if (std::optional<Box> ipco = FindBox(iprp, FourLetters("ipco"))) {
    Bytes rest = ipco->body;
    while (std::optional<Box> property = NextBox(rest)) properties.push_back(*property);
  }
  const std::optional<Box> ipma = FindBox(iprp, FourLetters("ipma"));
  if (!ipma) return;
  ByteReader reader(ipma->body);
  const uint64_t version = reader.Number(1);
  const bool wide_index = (reader.Number(3) & 1) != 0;
  const uint64_t entries = reader.Number(4);
  for (uint64_t entry = 0; entry < entries && reader.good(); ++entry) {
    const auto identity = static_cast<uint32_t>(reader.Number(version < 1 ? 2 : 4));
    const uint64_t count = reader.Number(1);
    for (uint64_t association = 0; association < count && reader.good(); ++association) {
      const uint64_t index = reader.Number(wide_index ? 2 : 1) & (wide_index ? 0x7FFF : 0x7F);
      if (index == 0 || index > properties.size()) continue;
      const Box& property = properties[index - 1];
      Item& item = items[identity];
      if (property.type == FourLetters("hvcC")) {
        item.coding = Coding::Hevc;
        TakeLarger(item.setup, HevcSetupSize(property.body));
      } else if (property.type == FourLetters("av1C")) {
        item.coding = Coding::Av1;
        ByteReader setup(property.body);
        setup.Take(4);  // marker, version, profile, level and format
        Scan scan;
        ScanAv1Units(setup.Rest(), scan);
        TakeLarger(item.setup, scan.largest);
        if (scan.sequence) item.sequence = std::move(scan.sequence);
      } else if (property.type == FourLetters("ispe")) {
        ByteReader sizes(property.body);
        sizes.Number(4);  // version and flags
        const Size size{static_cast<int64_t>(sizes.Number(4)),
                        static_cast<int64_t>(sizes.Number(4))};
        if (sizes.good()) TakeLarger(item.header, size);
      }
    }
  }
}

// iref's references of type `type`: for each item, the items it refers to, in order. Read as
// the library reads them: one after the other to the end of iref, whatever size each
// reference's box header gives (a header of 8 bytes, 16 when its size is 1, and 16 more for a
// 'uuid' type), then the item it is from, the count and the items it names. Version 0
// numbers items with 2 bytes, version 1 with 4.
std::map<uint32_t, std::vector<uint32_t>> ReadReferences(Bytes iref, uint32_t type) {
  std::map<uint32_t, std::vector<uint32_t>> references;
  ByteReader reader(iref);
  const size_t id_size = reader.Number(1) == 0 ? 2 : 4;
  reader.Number(3);
  while (reader.good() && !reader.Rest().empty()) {
    const uint64_t size = reader.Number(4);
    const uint64_t box_type = reader.Number(4);
    if (size == 1) reader.Number(8);
    if (box_type == FourLetters("uuid")) reader.Take(16);
    const auto from = static_cast<uint32_t>(reader.Number(id_size));
    const uint64_t count = reader.Number(2);
    std::vector<uint32_t> to;
    for (uint64_t index = 0; index < count && reader.good(); ++index) {
      const auto item = static_cast<uint32_t>(reader.Number(id_size));
      if (reader.good()) to.push_back(item);
    }
    if (box_type == type) references[from].insert(references[from].end(), to.begin(), to.end());
  }
  return references;
}

// The part `offset`, `length` (0: to the end) of data made of `extents`, as the extents'
// pieces it covers; what lies past the data's end is not there. Adds to `spent` a step for
// each extent looked at and the bytes taken.
void TakePart(const std::vector<Bytes>& extents, uint64_t offset, uint64_t length, std::vector<Bytes>& part,
              uint64_t& spent) {
  uint64_t left = length == 0 ? UINT64_MAX : length;
  for (const Bytes extent : extents) {
    if (left == 0) return;
    ++spent;
    if (offset >= extent.size()) {
      offset -= extent.size();
      continue;
    }
    const auto size = static_cast<size_t>(std::min<uint64_t>(extent.size() - offset, left));
    part.push_back(extent.subspan(static_cast<size_t>(offset), size));
    spent += size;
    left -= size;
    offset = 0;
  }
}

// An extent of construction method 2: a part of the data of the item that the `index`-th
// of its item's 'iloc' references names.
// What an extent counts for besides its bytes: a file of many extents of nothing is as much
// work as one of many bytes.
constexpr uint64_t ExtentCost = 64;

struct BorrowedExtent {
  uint32_t item = 0;
  uint64_t index = 0;
  uint64_t offset = 0;
  uint64_t length = 0;
};

// iloc's extents of the items read by the properties: in the file (construction method 0),
// in `idat` (1), or a part of another item's data (2, through iref's 'iloc' references; that
// item's own data in the file or in `idat`). An extent that starts past its data gives
// nothing, one that runs past it ends there.
// False when the extents come to more than `most_bytes` (each counted as ExtentCost bytes at
// least, and those of another item's data as one more for each of its extents looked at):
// items then point at the same bytes over and over, and the rest is not read.
bool ReadLocations(Bytes iloc, Bytes file, Bytes idat, Bytes iref, uint64_t most_bytes,
                   std::map<uint32_t, Item>& items) {
  ByteReader reader(iloc);
  const uint64_t version = reader.Number(1);
  reader.Number(3);
  const uint64_t sizes = reader.Number(2);
  const size_t offset_size = (sizes >> 12) & 0xF, length_size = (sizes >> 8) & 0xF;
  const size_t base_size = (sizes >> 4) & 0xF, index_size = version >= 1 ? sizes & 0xF : 0;
  const uint64_t count = reader.Number(version < 2 ? 2 : 4);
  // Every item's own extents, as other items may take parts of them.
  std::map<uint32_t, std::vector<Bytes>> located;
  std::vector<BorrowedExtent> borrowed;
  uint64_t spent = 0;
  for (uint64_t entry = 0; entry < count && reader.good(); ++entry) {
    const auto identity = static_cast<uint32_t>(reader.Number(version < 2 ? 2 : 4));
    const uint64_t method = version >= 1 ? reader.Number(2) & 0xF : 0;
    reader.Number(2);  // data_reference_index
    const uint64_t base = reader.Number(base_size);
    const uint64_t extents = reader.Number(2);
    const Bytes source = method == 0 ? file : method == 1 ? idat : Bytes{};
    for (uint64_t extent = 0; extent < extents && reader.good(); ++extent) {
      const uint64_t index = reader.Number(index_size);
      const uint64_t offset = reader.Number(offset_size) + base;
      uint64_t length = reader.Number(length_size);
      if (!reader.good()) break;
      spent += ExtentCost;
      if (spent > most_bytes) return false;
      if (method == 2) {
        borrowed.push_back({identity, index, offset, length});
        continue;
      }
      if (method > 2 || offset > source.size()) continue;
      if (length == 0 || length > source.size() - offset) length = source.size() - offset;
      spent += length;
      located[identity].push_back(source.subspan(static_cast<size_t>(offset), static_cast<size_t>(length)));
    }
  }
  for (auto& [identity, extents] : located) {
    const auto found = items.find(identity);
    if (found != items.end()) found->second.data = extents;
  }
  if (borrowed.empty()) return spent <= most_bytes;
  const std::map<uint32_t, std::vector<uint32_t>> references = ReadReferences(iref, FourLetters("iloc"));
  for (const BorrowedExtent& extent : borrowed) {
    const auto found = items.find(extent.item);
    const auto named = references.find(extent.item);
    if (found == items.end() || named == references.end()) continue;
    // The index counts from 1; a file without indexes takes the first.
    const uint64_t index = std::max<uint64_t>(extent.index, 1);
    if (index > named->second.size()) continue;
    const auto from = located.find(named->second[static_cast<size_t>(index - 1)]);
    if (from == located.end()) continue;
    TakePart(from->second, extent.offset, extent.length, found->second.data, spent);
    if (spent > most_bytes) return false;
  }
  return spent <= most_bytes;
}

// Whether every picture made of others (an identity, a grid, an overlay) is made of items
// that are pictures: the library takes that on trust, and stops on an assertion when an
// item it names is of another kind or has no type at all.
bool MadeOfPictures(const std::map<uint32_t, uint32_t>& types, Bytes iref) {
  const auto is = [&](uint32_t item, std::initializer_list<uint32_t> kinds) {
    const auto found = types.find(item);
    return found != types.end() && std::find(kinds.begin(), kinds.end(), found->second) != kinds.end();
  };
  const std::initializer_list<uint32_t> made_of_others = {FourLetters("iden"), FourLetters("grid"),
                                                          FourLetters("iovl")};
  const std::initializer_list<uint32_t> pictures = {FourLetters("hvc1"), FourLetters("av01"), FourLetters("iden"),
                                                    FourLetters("grid"), FourLetters("iovl")};
  for (const auto& [from, to] : ReadReferences(iref, FourLetters("dimg"))) {
    if (!is(from, made_of_others)) continue;
    for (const uint32_t item : to) {
      if (!is(item, pictures)) return false;
    }
  }
  return true;
}

}  // namespace

CodedPictures ReadCodedPictures(std::span<const uint8_t> file) {
  CodedPictures found;
  const std::optional<Box> meta = FindBox(file, FourLetters("meta"));
  if (!meta || meta->body.size() < 4) return found;
  const Bytes boxes = meta->body.subspan(4);  // after its version and flags
  std::map<uint32_t, Item> items;
  std::map<uint32_t, uint32_t> types;
  if (std::optional<Box> iinf = FindBox(boxes, FourLetters("iinf")))
    ReadItemTypes(iinf->body, items, types);
  if (std::optional<Box> iprp = FindBox(boxes, FourLetters("iprp")))
    ReadProperties(iprp->body, items);
  // The library lets data in `idat` run as far past its end as the box's header is long.
  Bytes idat_data;
  if (const std::optional<Box> idat = FindBox(boxes, FourLetters("idat"))) {
    const auto start = static_cast<size_t>(idat->body.data() - file.data());
    idat_data = file.subspan(start, std::min<size_t>(idat->body.size() + 16, file.size() - start));
  }
  // Items may point at the same data over and over. In a real file every byte belongs to
  // one item, so the data of all items together is no larger than the file.
  const uint64_t most_bytes = 2 * uint64_t{file.size()} + 65536;
  const std::optional<Box> iref = FindBox(boxes, FourLetters("iref"));
  if (iref && !MadeOfPictures(types, iref->body)) {
    found.not_made_of_pictures = true;
    return found;
  }
  if (std::optional<Box> iloc = FindBox(boxes, FourLetters("iloc"))) {
    if (!ReadLocations(iloc->body, file, idat_data, iref ? iref->body : Bytes{}, most_bytes, items)) {
      found.shared_data = true;
      return found;
    }
  }
  uint64_t bytes = 0;
  Scan scan;
  std::vector<uint8_t> joined;
  for (auto& [identity, item] : items) {
    if (item.coding == Coding::None) continue;
    // The library hands the decoder an item's extents one after the other.
    Bytes data = item.data.size() == 1 ? item.data.front() : Bytes{};
    if (item.data.size() > 1) {
      joined.clear();
      for (const Bytes extent : item.data) {
        if (bytes + joined.size() + extent.size() > most_bytes) break;
        joined.insert(joined.end(), extent.begin(), extent.end());
      }
      data = joined;
    }
    for (const Bytes extent : item.data) bytes += extent.size();
    if (bytes > most_bytes) {
      found.shared_data = true;
      return found;
    }
    scan.largest.reset();
    scan.sequence = item.sequence;
    if (item.coding == Coding::Hevc) ScanHevcUnits(data, scan);
    if (item.coding == Coding::Av1) ScanAv1Units(data, scan);
    if (item.coding == Coding::Grid || item.coding == Coding::Overlay)
      scan.largest = CanvasSize(data, item.coding);
    TakeLarger(item.setup, scan.largest);
    if (!item.setup) continue;
    const Size header = item.header.value_or(Size{});
    found.pictures.push_back(
        {identity, item.setup->width, item.setup->height, header.width, header.height});
  }
  return found;
}

}  // namespace murv
