#include "streams/input_stream.h"

#include <gtest/gtest.h>

#include "platform/program_end.h"
#include "test_support.h"

namespace murv {
namespace {

using testing::Bytes;

TEST(InputStream, EmptyFileReadsAsEndlessEndOfData) {
  MemoryFileSystem files;
  files.Put("E", {});
  ScriptedConsole console;
  InputStream input(files, console);
  input.Open("E");
  for (int read = 0; read < 40000; ++read) ASSERT_EQ(input.ReadByte(), 26);
  EXPECT_TRUE(input.AtEnd());
}

TEST(InputStream, FileOfExactlyOneBufferReadsFullyThenEndOfData) {
  Bytes bytes(InputStream::BufferSize);
  for (size_t index = 0; index < bytes.size(); ++index) bytes[index] = static_cast<uint8_t>(index * 7 + 1);
  MemoryFileSystem files;
  files.Put("F", bytes);
  ScriptedConsole console;
  InputStream input(files, console);
  input.Open("F");
  for (size_t index = 0; index < bytes.size(); ++index) ASSERT_EQ(input.ReadByte(), bytes[index]) << index;
  EXPECT_FALSE(input.AtEnd());
  EXPECT_EQ(input.ReadByte(), 26);
  EXPECT_EQ(input.ReadByte(), 26);
}

TEST(InputStream, SkipsLineEndsAndSeeks) {
  MemoryFileSystem files;
  Bytes bytes(200, 'x');
  bytes[0] = '\r';
  bytes[1] = '\n';
  bytes[2] = 'a';
  bytes[128] = 'h';
  files.Put("F", bytes);
  ScriptedConsole console;
  InputStream input(files, console);
  input.Open("F");
  EXPECT_EQ(input.ReadByteSkippingLineEnds(), 'a');
  input.SeekHeaderEnd();
  EXPECT_EQ(input.ReadByte(), 'h');
  input.SeekStart();
  EXPECT_EQ(input.ReadByte(), '\r');
}

TEST(InputStream, TrailingPaletteOnlyWithMarkerAndFullBlock) {
  struct Case {
    const char* name;
    size_t size;
    uint8_t marker;
    bool taken;
  };
  const Case cases[] = {
      {"marked block", 900, 12, true},
      {"exactly the block", 769, 12, true},
      {"wrong marker", 900, 11, false},
      {"shorter than the block", 768, 12, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Bytes bytes(test.size, 0x55);
    if (test.size >= 769) bytes.at(test.size - 769) = test.marker;
    bytes.back() = 0x77;  // blue of colour 255
    MemoryFileSystem files;
    files.Put("P", bytes);
    ScriptedConsole console;
    InputStream input(files, console);
    input.Open("P");
    PaletteTable palette;
    input.ReadTrailingPalette(palette);
    EXPECT_EQ(palette[0].Defined, test.taken);
    EXPECT_EQ(palette[255].Blue, test.taken ? 0x77 : 0);
    EXPECT_FALSE(palette[0].Used);
  }
}

TEST(InputStream, FileThatCannotBeOpenedEndsTheProgram) {
  MemoryFileSystem files;
  ScriptedConsole console;
  InputStream input(files, console);
  try {
    input.Open("GEEN.PCX");
    FAIL();
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, 1);
  }
  EXPECT_EQ(console.Transcript(), "Kan bestand niet openen: GEEN.PCX for input\n");
}

}  // namespace
}  // namespace murv
