#include "formats/heif/heif_coded_size.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace murv {
namespace {

using testing::Bytes;

Bytes Number(uint64_t value, int size) {
  Bytes bytes;
  for (int index = size - 1; index >= 0; --index) bytes.push_back(static_cast<uint8_t>(value >> (8 * index)));
  return bytes;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

Bytes MakeBox(const char* type, const Bytes& body) {
  return Join({Number(body.size() + 8, 4), Bytes(type, type + 4), body});
}

Bytes MakeFullBox(const char* type, int version, const Bytes& body) {
  return MakeBox(type, Join({Number(static_cast<uint64_t>(version) << 24, 4), body}));
}

// Bits, most significant first, as the setups of HEVC and AV1 are written.
class BitWriter {
 public:
  BitWriter& Put(uint64_t value, int bits) {  // bits: at most 64
    for (int bit = bits - 1; bit >= 0; --bit) {
      if (used_ % 8 == 0) bytes_.push_back(0);
      if ((value >> bit) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (used_ % 8));
      ++used_;
    }
    return *this;
  }
  BitWriter& Golomb(uint32_t value) {
    const uint64_t coded = uint64_t{value} + 1;
    int bits = 0;
    while ((coded >> bits) > 1) ++bits;
    return Put(0, bits).Put(coded, bits + 1);
  }
  Bytes bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  int used_ = 0;
};

// An HEVC sequence parameter set NAL unit (its 2-byte header first) of one sub-layer, 4:2:0.
Bytes SequenceParameterSet(uint32_t width, uint32_t height) {
  BitWriter bits;
  bits.Put(0, 4).Put(0, 3).Put(1, 1).Put(0, 48).Put(0, 48);  // ids, sub-layers, profile, tier and level
  bits.Golomb(0).Golomb(1).Golomb(width).Golomb(height).Put(1, 1);
  return Join({{0x42, 0x01}, bits.bytes()});
}

// hvcC with one array of sequence parameter sets.
Bytes Hvcc(uint32_t width, uint32_t height) {
  const Bytes unit = SequenceParameterSet(width, height);
  return MakeBox("hvcC", Join({Bytes(22, 0), {1, 33}, Number(1, 2), Number(unit.size(), 2), unit}));
}

Bytes Ispe(uint32_t width, uint32_t height) { return MakeFullBox("ispe", 0, Join({Number(width, 4), Number(height, 4)})); }

// An OBU with its size field.
Bytes Obu(int type, const Bytes& payload) {
  return Join({{static_cast<uint8_t>(type << 3 | 0x02), static_cast<uint8_t>(payload.size())}, payload});
}

// An AV1 sequence header of 16-bit frame sizes; `reduced`: a still picture's short header.
Bytes SequenceHeader(uint32_t width, uint32_t height, bool reduced) {
  BitWriter bits;
  bits.Put(0, 3).Put(1, 1).Put(reduced, 1);
  if (reduced) {
    bits.Put(0, 5);
  } else {
    bits.Put(0, 1).Put(0, 1).Put(0, 5).Put(0, 12).Put(0, 5);  // no timing, one operating point
  }
  bits.Put(15, 4).Put(15, 4).Put(width - 1, 16).Put(height - 1, 16);
  if (!reduced) bits.Put(0, 1);  // no frame ids
  bits.Put(0, 3);
  if (!reduced) bits.Put(0, 4).Put(0, 1).Put(1, 1);  // no order hints, screen tools per frame
  bits.Put(0, 1).Put(0, 8);                          // no superres; the rest
  return Obu(1, bits.bytes());
}

// A shown key frame's header: a size of its own (`override`, not in a reduced sequence) and
// a render size when given.
Bytes KeyFrameHeader(bool reduced, uint32_t width, uint32_t height, uint32_t render_width, uint32_t render_height) {
  BitWriter bits;
  if (!reduced) bits.Put(0, 1).Put(0, 2).Put(1, 1);  // shown key frame
  bits.Put(0, 1).Put(0, 1);                           // cdf updates, no screen content tools
  if (!reduced) bits.Put(width > 0, 1);
  if (width > 0) bits.Put(width - 1, 16).Put(height - 1, 16);
  bits.Put(render_width > 0, 1);
  if (render_width > 0) bits.Put(render_width - 1, 16).Put(render_height - 1, 16);
  bits.Put(0, 16);
  return Obu(3, bits.bytes());
}

Bytes Av1c(const Bytes& sequence_header) { return MakeBox("av1C", Join({{0x81, 0, 0x0C, 0}, sequence_header})); }

// One item of the picture: its type, properties, and where its data lies.
struct Extent {
  int method = 0;  // 0 in the file (an offset into `mdat` data), 1 in idat, 2 another item's
  uint64_t index = 0;
  uint64_t offset = 0;
  uint64_t length = 0;
};

struct TestItem {
  TestItem(uint32_t id_, std::string type_, std::vector<Bytes> properties_, std::vector<Extent> extents_,
           std::vector<uint32_t> data_from_ = {}, std::vector<uint32_t> made_of_ = {})
      : id(id_), type(std::move(type_)), properties(std::move(properties_)), extents(std::move(extents_)),
        data_from(std::move(data_from_)), made_of(std::move(made_of_)) {}
  uint32_t id;
  std::string type;
  std::vector<Bytes> properties;
  std::vector<Extent> extents;
  std::vector<uint32_t> data_from;  // its 'iloc' references
  std::vector<uint32_t> made_of;    // its 'dimg' references: the pictures it is made of
};

// A file of a meta box (iinf, iprp, iloc of version 1 with 4-byte fields, idat and iref),
// then `mdat` data that method 0 extents point into.
Bytes MakeFile(const std::vector<TestItem>& items, const Bytes& idat, const Bytes& mdat) {
  Bytes infes, properties, associations, references;
  int property_count = 0;
  for (const TestItem& item : items) {
    infes = Join({infes, MakeFullBox("infe", 2, Join({Number(item.id, 2), Number(0, 2), Bytes(item.type.begin(), item.type.end()), {0}}))});
    Bytes numbers;
    for (const Bytes& property : item.properties) {
      properties = Join({properties, property});
      numbers.push_back(static_cast<uint8_t>(++property_count));
    }
    associations = Join({associations, Number(item.id, 2), {static_cast<uint8_t>(numbers.size())}, numbers});
    if (!item.data_from.empty()) {
      Bytes to;
      for (uint32_t from : item.data_from) to = Join({to, Number(from, 2)});
      references = Join({references, MakeBox("iloc", Join({Number(item.id, 2), Number(item.data_from.size(), 2), to}))});
    }
    if (!item.made_of.empty()) {
      Bytes to;
      for (uint32_t picture : item.made_of) to = Join({to, Number(picture, 2)});
      references = Join({references, MakeBox("dimg", Join({Number(item.id, 2), Number(item.made_of.size(), 2), to}))});
    }
  }
  const Bytes iinf = MakeFullBox("iinf", 0, Join({Number(items.size(), 2), infes}));
  const Bytes iprp = MakeBox("iprp", Join({MakeBox("ipco", properties),
                                           MakeFullBox("ipma", 0, Join({Number(items.size(), 4), associations}))}));
  const Bytes iref = MakeFullBox("iref", 0, references);
  // The mdat data's place is known once the meta box's size is: the iloc has a fixed size.
  size_t iloc_size = 12 + 2 + 2;
  for (const TestItem& item : items) iloc_size += 2 + 2 + 2 + 2 + item.extents.size() * 12;
  const size_t meta_size = 12 + iinf.size() + iprp.size() + iloc_size + 8 + idat.size() + iref.size();
  const uint64_t mdat_start = meta_size + 8;
  Bytes entries;
  for (const TestItem& item : items) {
    entries = Join({entries, Number(item.id, 2), Number(item.extents.empty() ? 0 : item.extents[0].method, 2),
                    Number(0, 2), Number(item.extents.size(), 2)});
    for (const Extent& extent : item.extents) {
      const uint64_t offset = extent.method == 0 ? mdat_start + extent.offset : extent.offset;
      entries = Join({entries, Number(extent.index, 4), Number(offset, 4), Number(extent.length, 4)});
    }
  }
  const Bytes iloc = MakeFullBox("iloc", 1, Join({{0x44, 0x04}, Number(items.size(), 2), entries}));
  const Bytes meta = MakeFullBox("meta", 0, Join({iinf, iprp, iloc, MakeBox("idat", idat), iref}));
  EXPECT_EQ(meta.size(), meta_size);
  return Join({meta, MakeBox("mdat", mdat)});
}

// HEVC data as the library hands it to the decoder: each NAL unit after its 4-byte length.
Bytes HevcData(const Bytes& unit) { return Join({Number(unit.size(), 4), unit}); }

struct Case {
  const char* name;
  std::vector<TestItem> items;
  Bytes idat;
  Bytes mdat;
  std::vector<CodedPicture> expected;
  bool shared_data = false;
};

TEST(HeifCodedSize, EveryCodedPictureGivesTheLargestSizeItsSetupsClaim) {
  const Bytes grid = Join({{0, 0, 0, 0}, Number(23297, 2), Number(25353, 2)});
  const Bytes wide_grid = Join({{0, 1, 1, 1}, Number(70000, 4), Number(9, 4)});
  const Bytes sps_8k = HevcData(SequenceParameterSet(8192, 8192));
  const Bytes photo = Join({HevcData(SequenceParameterSet(64, 64)), sps_8k});
  const std::vector<Case> cases = {
      {"hvcC size with its header", {{1, "hvc1", {Hvcc(640, 480), Ispe(640, 480)}, {}}}, {}, {}, {{1, 640, 480, 640, 480}}},
      {"an SPS in the data larger than hvcC's",
       {{1, "hvc1", {Hvcc(64, 64), Ispe(64, 64)}, {{0, 0, 0, photo.size()}}}}, {}, photo, {{1, 8192, 8192, 64, 64}}},
      {"grid canvas in idat",
       {{1, "hvc1", {Hvcc(64, 64)}, {}}, {2, "grid", {Ispe(12, 9)}, {{1, 0, 0, grid.size()}}}},
       grid, {}, {{1, 64, 64, 0, 0}, {2, 23297, 25353, 12, 9}}},
      {"grid canvas of 32-bit sides", {{2, "grid", {}, {{1, 0, 0, wide_grid.size()}}}}, wide_grid, {}, {{2, 70000, 9, 0, 0}}},
      {"av1C sequence header", {{1, "av01", {Av1c(SequenceHeader(1920, 1080, true))}, {}}}, {}, {}, {{1, 1920, 1080, 0, 0}}},
      {"AV1 frame size beyond the sequence's largest",
       {{1, "av01", {Av1c(SequenceHeader(64, 64, false))}, {{0, 0, 0, 0}}}}, {},
       KeyFrameHeader(false, 40000, 30000, 0, 0), {{1, 40000, 30000, 0, 0}}},
      {"AV1 render size beyond the frame's",
       {{1, "av01", {Av1c(SequenceHeader(64, 64, true))}, {{0, 0, 0, 0}}}}, {},
       KeyFrameHeader(true, 0, 0, 65536, 300), {{1, 65536, 300, 0, 0}}},
      {"AV1 frame header as the sequence's", {{1, "av01", {Av1c(SequenceHeader(64, 64, false))}, {{0, 0, 0, 0}}}},
       {}, KeyFrameHeader(false, 0, 0, 0, 0), {{1, 64, 64, 0, 0}}},
      {"data taken from another item",
       {{1, "hvc1", {Hvcc(64, 64)}, {{2, 1, 0, 0}}, {7}}, {7, "mime", {}, {{0, 0, 0, sps_8k.size()}}}},
       {}, sps_8k, {{1, 8192, 8192, 0, 0}}},
      {"a part of the other item's data, from its second reference",
       {{1, "hvc1", {Hvcc(64, 64)}, {{2, 2, photo.size() - sps_8k.size(), 0}}, {8, 7}}, {7, "mime", {}, {{0, 0, 0, photo.size()}}},
        {8, "mime", {}, {{0, 0, 0, 4}}}},
       {}, photo, {{1, 8192, 8192, 0, 0}}},
      {"taken from past the other item's data",
       {{1, "hvc1", {Hvcc(64, 64)}, {{2, 1, 100000, 0}}, {7}}, {7, "mime", {}, {{0, 0, 0, sps_8k.size()}}}},
       {}, sps_8k, {{1, 64, 64, 0, 0}}},
      {"a reference to an item that is not there",
       {{1, "hvc1", {Hvcc(64, 64)}, {{2, 3, 0, 0}}, {7}}, {7, "mime", {}, {{0, 0, 0, sps_8k.size()}}}},
       {}, sps_8k, {{1, 64, 64, 0, 0}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const Bytes file = MakeFile(test.items, test.idat, test.mdat);
    const CodedPictures found = ReadCodedPictures(file);
    EXPECT_EQ(found.shared_data, test.shared_data);
    ASSERT_EQ(found.pictures.size(), test.expected.size());
    for (size_t index = 0; index < test.expected.size(); ++index) {
      const CodedPicture& got = found.pictures[index];
      const CodedPicture& want = test.expected[index];
      EXPECT_EQ(got.item, want.item);
      EXPECT_EQ(got.width, want.width);
      EXPECT_EQ(got.height, want.height);
      EXPECT_EQ(got.header_width, want.header_width);
      EXPECT_EQ(got.header_height, want.header_height);
    }
  }
}

TEST(HeifCodedSize, DataUsedOverAndOverIsNotReadThrough) {
  const Bytes data(1000, 0);
  // One item whose extents all point at the same bytes, directly or through another item.
  TestItem repeated{1, "hvc1", {Hvcc(64, 64)}, std::vector<Extent>(4000, Extent{0, 0, 0, data.size()})};
  TestItem borrowing{1, "hvc1", {Hvcc(64, 64)}, std::vector<Extent>(4000, Extent{2, 1, 0, 0}), {7}};
  const TestItem source{7, "mime", {}, {{0, 0, 0, data.size()}}};
  // Extents of nothing, past the data's end, cost as much.
  TestItem empty{1, "hvc1", {Hvcc(64, 64)}, std::vector<Extent>(4000, Extent{0, 0, data.size(), 0})};
  for (const auto& [name, items] : std::vector<std::pair<const char*, std::vector<TestItem>>>{
           {"repeated extents", {repeated}}, {"borrowed again and again", {borrowing, source}}, {"empty extents", {empty}}}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(ReadCodedPictures(MakeFile(items, {}, data)).shared_data);
  }
  repeated.extents.resize(2);
  EXPECT_FALSE(ReadCodedPictures(MakeFile({repeated}, {}, data)).shared_data);
}

// The library takes it on trust that a picture made of others names pictures, and stops on
// an assertion when one names an item of another kind or of no type (a fuzzer's finding: an
// identity item naming an item whose infe has no type).
TEST(HeifCodedSize, APictureMadeOfOthersMustNameItemsThatArePictures) {
  const TestItem tile{1, "hvc1", {Hvcc(64, 64)}, {}};
  const TestItem exif{3, "Exif", {}, {}};
  const struct {
    const char* name;
    std::vector<TestItem> items;
    bool made_of_pictures;
  } cases[] = {
      {"an identity of a coded picture", {tile, {2, "iden", {}, {}, {}, {1}}}, true},
      {"a grid of coded pictures", {tile, {2, "grid", {}, {}, {}, {1, 1}}}, true},
      {"an identity of a grid", {tile, {2, "grid", {}, {}, {}, {1}}, {4, "iden", {}, {}, {}, {2}}}, true},
      {"an identity of an item that is no picture", {tile, exif, {2, "iden", {}, {}, {}, {3}}}, false},
      {"an identity of an item not listed", {tile, {2, "iden", {}, {}, {}, {9}}}, false},
      {"an overlay with one tile that is no picture", {tile, exif, {2, "iovl", {}, {}, {}, {1, 3}}}, false},
      {"a coded picture's references are not its tiles", {{1, "hvc1", {Hvcc(64, 64)}, {}, {}, {3}}, exif}, true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(ReadCodedPictures(MakeFile(test.items, {}, {})).not_made_of_pictures, !test.made_of_pictures);
  }
  // The library reads a reference whatever size its box header gives: so must the check.
  Bytes file = MakeFile({tile, exif, {2, "iden", {}, {}, {}, {3}}}, {}, {});
  const Bytes dimg = {'d', 'i', 'm', 'g'};
  const auto type = std::search(file.begin(), file.end(), dimg.begin(), dimg.end());
  ASSERT_NE(type, file.end());
  std::fill(type - 4, type - 1, uint8_t{0x69});
  EXPECT_TRUE(ReadCodedPictures(file).not_made_of_pictures);
}

// The seeds of the HEIC fuzz target, as heif-enc made them: a 12 x 9 grid of one 64 x 64
// HEVC tile, and a 12 x 9 AVIF with alpha, whose frame headers say no more than their
// sequence headers.
TEST(HeifCodedSize, FilesOfTheEncodersGiveTheirSizes) {
  const Bytes heic = testing::ReadFile(std::string(MURV_SOURCE_DIR) + "/fuzz/seeds/heif_reader/photo.heic");
  const Bytes avif = testing::ReadFile(std::string(MURV_SOURCE_DIR) + "/fuzz/seeds/heif_reader/alpha.avif");
  ASSERT_FALSE(heic.empty());
  ASSERT_FALSE(avif.empty());
  int64_t largest = 0;
  for (const CodedPicture& picture : ReadCodedPictures(heic).pictures) largest = std::max(largest, picture.width);
  EXPECT_EQ(largest, 64);
  const CodedPictures avif_pictures = ReadCodedPictures(avif);
  ASSERT_FALSE(avif_pictures.pictures.empty());
  for (const CodedPicture& picture : avif_pictures.pictures) {
    EXPECT_EQ(picture.width, 12);
    EXPECT_EQ(picture.height, 9);
  }
}

}  // namespace
}  // namespace murv
