// Large generated pictures through every writer of the real binary, each file pinned by a
// hash of its bytes (the screen by a hash of its decoded pixels, so that the PNG's
// compression may change): a faster decoder or writer must not change a single byte.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <map>

#include "pcx_fixtures.h"
#include "png_support.h"
#include "test_support.h"

namespace murv {
namespace {

using testing::Bytes;

uint64_t Fnv1a(const uint8_t* bytes, size_t size) {
  uint64_t hash = 14695981039346656037ull;
  for (size_t index = 0; index < size; ++index) {
    hash ^= bytes[index];
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string Hex(uint64_t hash) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, hash);
  return text;
}

// A pixel-independent noise: the same for every run and every machine.
uint32_t Noise(int x, int y) {
  uint32_t value = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
  value = (value ^ (value >> 13)) * 1274126177u;
  return value ^ (value >> 16);
}

// What pictures hold, in three bands: smooth colour bands (short runs), noise (single
// bytes, many of them 0xC0 and above) and long runs across most of the row.
int Mixed(int x, int y, int colours) {
  if (y < 256) return (x / 37 + y / 11 + (x * y) / 4096) % colours;
  if (y < 512) return static_cast<int>(Noise(x, y) % static_cast<uint32_t>(colours));
  if (x % 300 < 7) return static_cast<int>(Noise(x, y) % static_cast<uint32_t>(colours));
  return (y / 5 + x / 300) % colours;
}

// Run-length packets of one plane line or 8-bit row, with runs of up to 63.
void AppendPackets(const Bytes& line, Bytes& data) {
  size_t index = 0;
  while (index < line.size()) {
    size_t run = 1;
    while (index + run < line.size() && run < 63 && line[index + run] == line[index]) ++run;
    if (run > 1 || line[index] >= 0xC0) {
      data.push_back(static_cast<uint8_t>(0xC0 | run));
    }
    data.push_back(line[index]);
    index += run;
  }
}

// 8 bits and one plane with a 256-colour trailing palette (white among them), or 1 bit in
// `planes` planes with the header palette.
Bytes MakePcx(int width, int height, int planes, int bits,
              const std::function<int(int, int)>& colour) {
  testing::PcxFixture fixture;
  fixture.bits_per_pixel = static_cast<uint8_t>(bits);
  fixture.planes = static_cast<uint8_t>(planes);
  fixture.x_max = width - 1;
  fixture.y_max = height - 1;
  fixture.bytes_per_line = bits == 8 ? width : (width + 7) / 8;
  for (int y = 0; y < height; ++y) {
    if (bits == 8) {
      Bytes row;
      for (int x = 0; x < width; ++x) row.push_back(static_cast<uint8_t>(colour(x, y)));
      AppendPackets(row, fixture.data);
      continue;
    }
    for (int plane = 0; plane < planes; ++plane) {
      Bytes line(static_cast<size_t>(fixture.bytes_per_line), 0);
      for (int x = 0; x < width; ++x) {
        if (colour(x, y) >> plane & 1)
          line[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
      AppendPackets(line, fixture.data);
    }
  }
  for (int index = 0; index < 48; ++index)
    fixture.header_palette.push_back(static_cast<uint8_t>(index * 37 + 11));
  if (bits == 8) {
    for (int index = 0; index < 768; ++index) {
      fixture.trailing_palette.push_back(static_cast<uint8_t>(index * 89 + index / 3));
    }
    for (int component = 0; component < 3; ++component)
      fixture.trailing_palette[3 * 77 + component] = 255;
  }
  return fixture.Bytes();
}

struct Conversion {
  const char* name;     // what the hash is of
  const char* answers;  // the dialog after the destination, up to and with the file name
  const char* output;   // the file written ("" for the screen: its snapshot)
};

class LargePictures : public ::testing::Test {
 protected:
  void SetUp() override { directory_ = testing::MakeTemporaryDirectory(); }
  void TearDown() override { testing::RunShell("rm -rf '" + directory_ + "'"); }

  // Runs each conversion of `source` in its own run of murv, and gives the hash of what
  // each wrote.
  std::map<std::string, std::string> Hashes(const std::string& source,
                                            const std::vector<Conversion>& conversions) {
    std::map<std::string, std::string> hashes;
    for (const Conversion& conversion : conversions) {
      SCOPED_TRACE(conversion.name);
      const std::string shot = directory_ + "/shot.png";
      testing::BinaryRun run =
          testing::RunMurv(directory_, {source}, std::string(conversion.answers) + "EINDE\n",
                           {"MURV_SCREENSHOT=" + shot});
      EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
      if (std::string(conversion.output).empty()) {
        std::optional<testing::RgbPicture> picture = testing::ReadPng(shot);
        if (!picture) {
          ADD_FAILURE() << "no snapshot";
          continue;
        }
        std::vector<uint8_t> values = {
            static_cast<uint8_t>(picture->width), static_cast<uint8_t>(picture->width >> 8),
            static_cast<uint8_t>(picture->height), static_cast<uint8_t>(picture->height >> 8)};
        for (const Rgb& pixel : picture->pixels)
          values.insert(values.end(), {pixel.red, pixel.green, pixel.blue});
        hashes[conversion.name] = Hex(Fnv1a(values.data(), values.size()));
        testing::RunShell("rm -f '" + shot + "'");
      } else {
        const Bytes written = testing::ReadFile(directory_ + "/" + conversion.output);
        EXPECT_FALSE(written.empty());
        hashes[conversion.name] = Hex(Fnv1a(written.data(), written.size()));
      }
    }
    return hashes;
  }

  void ExpectHashes(const std::map<std::string, std::string>& got,
                    const std::map<std::string, std::string>& expected) {
    for (const auto& [name, hash] : expected) {
      auto found = got.find(name);
      EXPECT_TRUE(found != got.end() && found->second == hash)
          << name << ": " << (found == got.end() ? "missing" : found->second) << " instead of "
          << hash;
    }
  }

  std::string directory_;
};

TEST_F(LargePictures, A256ColourPictureKeepsEveryByte) {
  testing::WriteFile(directory_ + "/MIXED.PCX",
                     MakePcx(1024, 768, 1, 8, [](int x, int y) { return Mixed(x, y, 256); }));
  const std::map<std::string, std::string> hashes = Hashes(
      "MIXED.PCX",
      {
          {"pcx", "PCX\n\n\n\n\nOUT.PCX\n", "OUT.PCX"},
          {"sixel", "SIXEL\n\n1023\n\n\n\n\n\nOUT.SXL\n", "OUT.SXL"},
          {"sixel magnified, LJ250", "SIXEL\n101\n600\n50\n700\n2\n3\nLJ250\nBIG.SXL\n", "BIG.SXL"},
          {"screen 12", "MSX12S\n\n\n\n\nOUT.SCC\n", "OUT.SCC"},
          {"screen 12 inside", "MSX12S\n333\n\n401\n\nIN.SCC\n", "IN.SCC"},
          {"screen", "SCHERM\n\n\n\n\n", ""},
      });
  // The sixel file read back.
  const std::map<std::string, std::string> back =
      Hashes("OUT.SXL", {{"sixel to pcx", "PCX\n\n\n\n\nBACK.PCX\n", "BACK.PCX"}});
  ExpectHashes(hashes, {
                           {"pcx", "7ec0b23515b9602e"},
                           {"sixel", "3f1aabdbfe0c5189"},
                           {"sixel magnified, LJ250", "f17f6eb19cadf947"},
                           {"screen 12", "c8b11f7ea64fa360"},
                           {"screen 12 inside", "679f854285696b57"},
                           {"screen", "dc1773f337ee7658"},
                       });
  ExpectHashes(back, {{"sixel to pcx", "2660657ad3970aaa"}});
}

TEST_F(LargePictures, A16ColourPlanarPictureKeepsEveryByte) {
  testing::WriteFile(directory_ + "/PLANES.PCX",
                     MakePcx(640, 480, 4, 1, [](int x, int y) { return Mixed(x, y, 16); }));
  const std::map<std::string, std::string> hashes =
      Hashes("PLANES.PCX", {
                               {"pcx", "PCX\n\n\n\n\nOUT.PCX\n", "OUT.PCX"},
                               {"sixel", "SIXEL\n\n\n\n\n\n\n\nOUT.SXL\n", "OUT.SXL"},
                               {"screen 12", "MSX12S\n\n\n\n\nOUT.SCC\n", "OUT.SCC"},
                               {"screen", "SCHERM\n\n\n\n\n", ""},
                           });
  ExpectHashes(hashes, {{"pcx", "2be130144ba56eab"},
                        {"sixel", "234d0d0ba896743f"},
                        {"screen 12", "1f1e816ad31360af"},
                        {"screen", "62d89ea4d4e6e0ce"}});
}

TEST_F(LargePictures, ATwoColourPictureKeepsEveryByte) {
  testing::WriteFile(directory_ + "/TWO.PCX",
                     MakePcx(1024, 768, 1, 1, [](int x, int y) { return Mixed(x, y, 2); }));
  const std::map<std::string, std::string> hashes =
      Hashes("TWO.PCX", {
                            {"pcx", "PCX\n\n\n\n\n\nOUT.PCX\n", "OUT.PCX"},
                            {"pcx inverse", "PCX\n\n\n\n\nJ\nINV.PCX\n", "INV.PCX"},
                            {"sixel", "SIXEL\n\n1023\n\n\n\n\n\n\nOUT.SXL\n", "OUT.SXL"},
                            {"sixel LA75", "SIXEL\n\n511\n\n\n2\n\nLA75\n\nLA.SXL\n", "LA.SXL"},
                            {"screen", "SCHERM\n\n\n\n\n\n", ""},
                        });
  const std::map<std::string, std::string> back =
      Hashes("OUT.SXL", {{"sixel to pcx", "PCX\n\n\n\n\n\nBACK.PCX\n", "BACK.PCX"}});
  ExpectHashes(hashes, {{"pcx", "ea49cf89e572fa3d"},
                        {"pcx inverse", "030c6e5ae5c7f2d2"},
                        {"sixel", "8275b28d9638b33c"},
                        {"sixel LA75", "f2cdde3d10569a04"},
                        {"screen", "ea4d67c5eae505f4"}});
  ExpectHashes(back, {{"sixel to pcx", "465e8c81559f6300"}});
}

}  // namespace
}  // namespace murv
