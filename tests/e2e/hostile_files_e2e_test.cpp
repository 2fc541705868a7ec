// The real murv binary on files made to cost: truncated headers, headers that promise far
// more than the file holds, chunks and scans that would take memory or time without end.
// Each is refused, or read, within a bounded memory and output size.
#include <gtest/gtest.h>

// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>
#include <jpeglib.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace murv {
namespace {

using testing::Bytes;

class HostileFiles : public ::testing::Test {
 protected:
  void SetUp() override { directory_ = testing::MakeTemporaryDirectory(); }
  void TearDown() override { testing::RunShell("rm -rf '" + directory_ + "'"); }
  std::string Path(const std::string& name) const { return directory_ + "/" + name; }
  std::string directory_;
};

Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  for (size_t index = 0; index + 1 < hex.size(); index += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(index, 2), nullptr, 16)));
  }
  return bytes;
}

// A progressive JPEG of 16 x 16 grey pixels whose smallest scan is repeated `repeats` times
// before its end: every scan is decoded again, seconds of work from a few hundred kilobytes.
Bytes RepeatedScanJpeg(int repeats) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* memory = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &memory, &size);
  info.image_width = 16;
  info.image_height = 16;
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) row[x] = static_cast<JSAMPLE>(x * 16 + y);
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  const Bytes file(memory, memory + size);
  free(memory);
  // Each scan runs from its SOS marker (FF DA) to the next marker that is not a restart or
  // a stuffed byte; the file ends with EOI (FF D9).
  size_t smallest_start = 0, smallest_size = SIZE_MAX;
  for (size_t at = 2; at + 1 < file.size(); ++at) {
    if (file[at] != 0xFF || file[at + 1] != 0xDA) continue;
    size_t end = at + 2;
    while (end + 1 < file.size() && !(file[end] == 0xFF && file[end + 1] != 0x00 && (file[end + 1] < 0xD0 || file[end + 1] > 0xD7))) ++end;
    if (end - at < smallest_size) smallest_start = at, smallest_size = end - at;
    at = end - 1;
  }
  Bytes repeated(file.begin(), file.end() - 2);
  for (int copy = 0; copy < repeats; ++copy) {
    repeated.insert(repeated.end(), file.begin() + static_cast<long>(smallest_start),
                    file.begin() + static_cast<long>(smallest_start + smallest_size));
  }
  repeated.insert(repeated.end(), {0xFF, 0xD9});
  return repeated;
}

// Screen 5, 8 x 8 pixels: 32 bytes of data, of which 20 are there.
Bytes CutShortCopy() {
  Bytes bytes = FromHex("08000800");
  bytes.resize(bytes.size() + 20, 0x11);
  return bytes;
}

// The most memory a run may take: far below what the bombs would cost, well above what a
// sanitizer build needs for its own bookkeeping.
#if defined(__SANITIZE_ADDRESS__)
constexpr long MemoryLimitKb = 400 * 1024;
#else
constexpr long MemoryLimitKb = 100 * 1024;
#endif

struct Case {
  const char* name;
  std::string file;    // the source's name
  Bytes bytes;
  std::string setup;   // shell commands run in the directory after the file is written
  int exit_code;
  std::string error;   // part of stderr
};

void RunCases(HostileFiles& fixture, const std::string& directory, const std::vector<Case>& cases,
              const std::string& destination) {
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    testing::RunShell("rm -f '" + directory + "'/*");
    testing::WriteFile(directory + "/" + test.file, test.bytes);
    if (!test.setup.empty()) { ASSERT_EQ(testing::RunShell("cd '" + directory + "' && " + test.setup), 0); }
    testing::BinaryRun run = testing::RunMurv(directory, {"-d", destination, "-y", "-o", "UIT", test.file}, "");
    EXPECT_EQ(run.exit_code, test.exit_code) << run.stderr_text;
    EXPECT_NE(run.stderr_text.find(test.error), std::string::npos) << run.stderr_text;
    EXPECT_LT(run.peak_memory_kb, MemoryLimitKb);
    std::string size = "0";
    testing::RunShell("cd '" + directory + "' && { stat -c %s UIT 2>/dev/null || echo 0; }", &size);
    EXPECT_LT(std::stoll(size), 1 << 20) << "output of " << size << " bytes";
  }
  (void)fixture;
}

TEST_F(HostileFiles, TruncatedHeadersAreNoPictures) {
  const std::string short_file = "Bestand te kort voor een plaatje: ";
  const Bytes page_id = {'D', 'Y', 'N', 'A', 'M', 'I', 'C', ' ', 'P', 'U', 'B', 'L',
                         'I', 'S', 'H', 'E', 'R', ' ', 'S', 'C', 'R', 'E', 'E', 'N'};
  RunCases(*this, directory_,
           {
               {"a COPY header of 1 byte", "F.CC5", {0x05}, "", 1, short_file + "1 bytes, de header alleen is 4 bytes"},
               {"a stamp header of 2 bytes", "F.STP", {0x00, 0x5F}, "", 1, short_file + "2 bytes"},
               {"a COPY header of 3 bytes", "F.CC8", {0xFF, 0x7F, 0xFF}, "", 1, short_file + "3 bytes"},
               {"a BSAVE header of 3 bytes", "F.SC5", {0xFE, 0x00, 0x00}, "", 1,
                short_file + "3 bytes, de header alleen is 7 bytes"},
               {"a BSAVE file without header", "F.SC8", {}, "", 1, short_file + "0 bytes"},
               {"a PCX of 4 bytes", "F.PCX", {0x0A, 0x05, 0x01, 0x08}, "", 1,
                short_file + "4 bytes, de header alleen is 128 bytes"},
               {"a page of only its identification", "F.PCT", page_id, "", 1,
                short_file + "24 bytes, de header alleen is 384 bytes"},
           },
           "PCX");
}

TEST_F(HostileFiles, HeadersPromisingMoreThanTheFileHoldsAreRefused) {
  const std::string too_big = "Plaatje te groot: de header belooft ";
  Bytes pcx(128, 0);
  pcx[0] = 10, pcx[1] = 5, pcx[2] = 1, pcx[3] = 8;  // manufacturer, version, RLE, 8 bits
  pcx[8] = 0xFF, pcx[9] = 0x7F, pcx[10] = 0xFF, pcx[11] = 0x1F;  // Xmax 32767, Ymax 8191
  pcx[65] = 1, pcx[66] = 0x00, pcx[67] = 0x80;                   // one plane of 32768 bytes
  RunCases(*this, directory_,
           {
               {"a COPY header of 32767 x 32767", "F.CC6", FromHex("ff7fff7f"), "", 1,
                too_big + "32767 x 32767 pixels"},
               {"a stamp header of 32767 x 32767", "F.STP", FromHex("ff7fff7f"), "", 1, too_big},
               {"a screen 12 COPY header", "F.CC8", FromHex("00020001aabbccdd"), "", 1, too_big + "512 x 256"},
               {"a PCX of 32768 x 8192 from its header", "F.PCX", pcx, "", 1, too_big + "32768 x 8192"},
               // Cut short, but by less than half: the rest reads as end-of-file bytes.
               {"a COPY file cut short", "F.CC5", CutShortCopy(), "", 0, ""},
           },
           "PCX");
}

TEST_F(HostileFiles, LibraryBombsAreStoppedEarly) {
  RunCases(*this, directory_,
           {
               // A tEXt chunk whose length says 0x7fffffff, 41 bytes in all.
               {"a 41-byte PNG with a 2 GB text chunk", "F.PNG",
                FromHex("89504e470d0a1a0a0000000d494844520000000a0000000a0100000000a549f2107fffffff74455874"), "",
                1, "Beschadigd of onbekend PNG bestand"},
               {"a zTXt chunk of the same length", "F.PNG",
                FromHex("89504e470d0a1a0a0000000d494844520000000a0000000a0100000000a549f2107fffffff7a545874"), "",
                1, "Beschadigd of onbekend PNG bestand"},
               {"a sparse file of 4 GB behind a PNG signature", "F.PNG", FromHex("89504e470d0a1a0a"),
                "truncate -s 4G F.PNG", 1, "more than the 256 MiB a picture may take"},
               {"a JPEG with its smallest scan repeated 10000 times", "F.JPG", RepeatedScanJpeg(10000), "", 1,
                "more than 500 scans"},
               {"the same JPEG with a few scans more than it needs", "F.JPG", RepeatedScanJpeg(20), "", 0, ""},
               // An animation's canvas is set aside whole before its first frame is read.
               {"an animated WebP of a 40000 x 40000 canvas in 44 bytes", "F.WEBP",
                FromHex("524946462400000057454250565038580a000000020000003f9c003f9c00414e494d06000000000000000000"),
                "", 1, "40000 x 40000"},
               // Two frames of 12 x 9 pixels on a canvas of 2828 x 25345: the decoder sets the
               // canvas aside twice (573 MB) and fills it with the background.
               {"an animated WebP whose frames draw almost none of its canvas", "F.WEBP",
                FromHex("524946468400000057454250565038580a000000020000000b0b00006300414e494d06000000ffffffff0000414e4d46"
                        "280000000000000000000b0000080000640000025650384c0f0000002f0b0002000710fd8ffe0722a2ff0100414e4d46"
                        "280000000000000000000b0000080000640000005650384c0f0000002f0b0002000710d1fffe0722a2ff0100"),
                "", 1, "the frames draw too little of a canvas of 2828 x 25345 pixels"},
               // A BMP header of a compression nobody defined, 16684 x 8201 pixels in 80 bytes:
               // the decoder would read it as plain rows, black to the end.
               {"a BMP of an unknown compression", "F.BMP", FromHex("424d3b0100000000240036000000280000002c41000009200000010018008b87a0ac1b088a15129949648f719f3d8b8986f9a899f263000000440100"), "", 1,
                "BMP compression 2896201611 is not supported"},
               // A header that says 40 bytes in a file of 33: its size of 8716 x 24329 read
               // from beyond the end of the file.
               {"a BMP whose header is cut short", "F.BMP",
                FromHex("424d00000000000000003e000000280000000c220000095f000001000100000000"), "", 1,
                "file ends too soon"},
               // Run-length TGA: 13 bytes of packets can give at most 6 x 128 pixels, not 256 x 4097.
               {"a run-length TGA of 31 bytes claiming a megapixel", "F.TGA",
                FromHex("00000b7c0000000005010000000101101800f8000088000000000000000823"), "", 1,
                "the header claims 256 x 4097 pixels, more than a file of 31 bytes can hold"},
               // A HEIC whose header says 12 x 9 pixels and whose data codes 512 x 512: the
               // library decodes what the data says, a picture that is not the one described.
               {"a HEIC whose data is larger than its header says", "F.HEIC",
                FromHex("0000001c6674797068656963000000006d696631686569636d6961660000013c6d657461000000000000002168646c72"
                        "000000000000000070696374000000000000000000000000000000000e7069746d00000000000100000022696c6f6300"
                        "0000004440000100010000000001600001000000000000005f0000002369696e6600000000000100000015696e666502"
                        "000000000100006876633100000000bc697072700000009e6970636f0000007468766343010408000000000000000000"
                        "5af000fcfcf8f800000f03200001001740010c01ffff0408000003009ff800000300005aba0240210001002842010104"
                        "08000003009ff800000300005ac01008020165ba924a6b9b02000003000200000300021022000100074401c172b06240"
                        "0000001469737065000000000000000c000000090000000e706978690000000001080000001669706d61000000000000"
                        "0001000103810283000000676d6461740000005b2801ae082209b5331110f28b1409887826432cbf5b006f40a2837c5d"
                        "11e9f000006b409318ace0000003000bf8870000030000030009c8000003000003000183000003000003000d18000003"
                        "0000030033600000030000030072c0"),
                "", 1, "the header says 12 x 9 pixels, the data holds 512 x 512"},
               // A grid of one 64 x 64 tile whose own description in `idat` gives a canvas of
               // 23297 x 25353: the library set 2.36 GB aside for it before it decoded a tile.
               {"a HEIC grid of 545 bytes whose canvas is 590 million pixels", "F.HEIC",
                FromHex("000000186674797068696563000000006d69663168656963000001ad6d657461000000000000002168646c7200000000"
                        "0000000070696374000000000000000000000000000000000e7069746d0000000000020000001069646174000000005b"
                        "01630900000038696c6f630100000044400002000100000000000001cd00010000000000000054000200010000000000"
                        "00000100000000000000080000003869696e6600000000000200000015696e6665020000010001000068766331000000"
                        "0015696e666502000000000200006772696400000000d869707270000000b66970636f00000076687663430103700000"
                        "000000000000001ef000fcfdf8f800000f03300001001840010c01ffff03700000030090000003000003001eba024021"
                        "0001002a42010103700000030090000003000003001ea020810596eaae9ae6e04040c080000003008000000300842200"
                        "0100064401c173c18900000014697370650000000000000040000000400000001469737065000100010000090c00002c"
                        "09000000107069786900000000030808080000001a69706d610000000000000002000102810200020203840000001a69"
                        "726566000000000000000e64696d670002000100010000005c6d646174000000502801af1921a83048f795fb00020001"
                        "00010000005c6d646174000000502801af1921a83048f795fb0a39c409efc2fc2b5014f2c3e21db81dedcbb49e744d1a"
                        "d71ecca7a08f2e07e14b0608f853a0f260"),
                "", 1, "Plaatje te groot: 23297 x 25353 pixels"},
               // The same with a header of 12 x 9 and a canvas of 22016 x 2304, a grid
               // description that starts one byte into `idat` and runs past its end.
               {"a HEIC grid whose canvas is larger than its header says", "F.HEIC",
                FromHex("000000186674797068656963000000006d69663168656963000001ad6d657461000000000000002168646c7200000000"
                        "0000000070696374000000000000000000000000000000000e7069746d00000000000200000010696461740000000000"
                        "56000900000038696c6f630100000044400002000100000000000001cd00010000000000000054000200010000000000"
                        "00000100000001000000080000003869696e6600000000000200000015696e6665020000010001000068766331000000"
                        "0015696e666502000000000200006772696400000000d869707270000000b66970636f00000076687663430103700000"
                        "000000000000001ef000fcfdf8f800000f03200001001840fcf3fe00ff03700000030090000003000003001eba024021"
                        "0001002a42010103700000030090000003000003001ea020810596eaae9ae6e04040c080000003008000000300842200"
                        "0100064401c173c18900000014697370650000000000000040000000400000001469737065000000000000000c000000"
                        "09000000107069786900fb0000030808080000001a69706d610000000000000002000102810200020203840000001a69"
                        "726566000000000000000e64696d670002000100010000005c6d646174000000502801af197277500021a83048f795fb"
                        "0a39c409efc2fc2b5014f2c3e21db81dedcbd71e74cc4e356865696638426fb44d1a9ea74d656d467209090909090909"
                        "090909090909090909090909090909090909090909090909090909090909090909090909090909090909090909090909"
                        "090909090909090909090909090909090909090909090909090909090909090909090909090909090909090909090909"
                        "09090909090909090909090909090909090909090909090909656508f853a0f22fcdce7ead605d0784df2b20b226acb1"
                        "e516696113fdc7ff2c436ca21760"),
                "", 1, "the header says 12 x 9 pixels, the data holds 22016 x 2304"},
               // Fax data of 186 bytes whose header says 4286 x 21513 pixels: libtiff would make
               // up the lines the data does not hold.
               {"a 186-byte fax TIFF of 92 million pixels", "F.TIF",
                FromHex("49492a00180000007f95863004e3ac9efef2870e002002000d000001030001000000be100000010103000100"
                        "0000095449464601030001000000010000000301030001000000040000000601030001000000000000000a01"
                        "03000100002c010000001101040001000000080000001201030001000000150103000100000001000000160103"
                        "00010000000900000017010400010000000f0000001c0103000102040000000000000103000200000000000100"
                        "00c8005449464600"),
                "", 1, "4286 x 21513"},
           },
           "PCX");
}

// Names from outside that are no files of theirs: a palette file that does not look like
// one is refused and the default palette taken; a screenshot name that is a FIFO is never
// opened (the open would wait for a reader for ever).
TEST_F(HostileFiles, NamesFromOutsideThatAreNoSuchFiles) {
  Bytes screen5 = {0xFE, 0x00, 0x00, 0xFF, 0x01, 0x00, 0x00};  // BSAVE 0000-01FF: two rows
  screen5.resize(7 + 512, 0x12);
  testing::WriteFile(Path("F.SC5"), screen5);
  testing::BinaryRun run = testing::RunMurv(directory_, {"-d", "PCX", "-y", "-p", "/etc/passwd", "F.SC5"}, "");
  EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
  EXPECT_NE(run.stderr_text.find("Geen of onjuiste palette file: /etc/passwd: geen BSAVE header"), std::string::npos)
      << run.stderr_text;
  ASSERT_EQ(testing::RunShell("cd '" + directory_ + "' && mkfifo schot.png"), 0);
  run = testing::RunMurv(directory_, {"-d", "SCHERM", "F.SC5"}, "", {"MURV_SCREENSHOT=schot.png"});
  EXPECT_NE(run.stderr_text.find("schermafdruk schot.png niet geschreven"), std::string::npos) << run.stderr_text;
}

}  // namespace
}  // namespace murv
