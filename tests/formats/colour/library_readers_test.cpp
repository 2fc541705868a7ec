// The readers that a library decodes (JPEG, GIF) on small files made by ImageMagick (the
// fuzzers' seeds) and on those files broken in the ways files from the wild are.
#include <gtest/gtest.h>

#include "formats/gif/gif_reader.h"
#include "formats/jpeg/jpeg_reader.h"
#include "reader_run.h"
#include "test_support.h"

namespace murv {
namespace {

using testing::Bytes;
using testing::ReaderRun;
using testing::RunReader;

Bytes Seed(const std::string& name) {
  return testing::ReadFile(std::string(MURV_SOURCE_DIR) + "/fuzz/seeds/" + name);
}

ReaderRun Read(SourceKind kind, const Bytes& bytes) {
  PictureInfo picture;
  picture.SourceKind = kind;
  if (kind == SourceKind::Jpeg) return RunReader(*JpegSourceType.reader, "F.JPG", bytes, picture);
  return RunReader(*GifSourceType.reader, "F.GIF", bytes, picture);
}

TEST(LibraryReaders, SmallFilesOfEveryKindAreRead) {
  struct Case {
    SourceKind kind;
    const char* seed;
    int columns, rows;
  };
  const Case cases[] = {
      {SourceKind::Jpeg, "jpeg_reader/baseline.jpg", 16, 8},
      {SourceKind::Jpeg, "jpeg_reader/progressive.jpg", 16, 8},
      {SourceKind::Jpeg, "jpeg_reader/grey.jpg", 16, 8},
      {SourceKind::Jpeg, "jpeg_reader/cmyk.jpg", 16, 8},
      {SourceKind::Gif, "gif_reader/colours.gif", 12, 8},
      {SourceKind::Gif, "gif_reader/interlaced.gif", 12, 8},
      {SourceKind::Gif, "gif_reader/transparent.gif", 12, 8},
      {SourceKind::Gif, "gif_reader/animation.gif", 12, 8},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.seed);
    const ReaderRun run = Read(test.kind, Seed(test.seed));
    ASSERT_EQ(run.exit_code, -1) << run.scan_transcript << run.decode_transcript;
    EXPECT_EQ(run.picture.Columns, test.columns);
    EXPECT_EQ(run.picture.Rows, test.rows);
    EXPECT_EQ(run.pixels.size(), static_cast<size_t>(test.columns * test.rows));
    for (const testing::EmittedPixel& pixel : run.pixels) {
      ASSERT_TRUE(run.palette[pixel.colour].Used && run.palette[pixel.colour].Defined);
    }
  }
}

TEST(LibraryReaders, AGifsTransparentColourIsBlackColourZero) {
  // The left half of the picture is transparent.
  const ReaderRun run = Read(SourceKind::Gif, Seed("gif_reader/transparent.gif"));
  ASSERT_EQ(run.exit_code, -1);
  EXPECT_EQ(run.palette[0], (PaletteEntry{0, 0, 0, true, true}));
  EXPECT_EQ(run.At(1, 1), 0);
  EXPECT_EQ(run.At(1, 8), 0);
  EXPECT_NE(run.At(12, 1), 0);
}

TEST(LibraryReaders, BrokenFilesAreRefusedWithOneLine) {
  const Bytes jpeg = Seed("jpeg_reader/baseline.jpg");
  const Bytes gif = Seed("gif_reader/colours.gif");
  ASSERT_FALSE(jpeg.empty());
  ASSERT_FALSE(gif.empty());
  Bytes gif_too_wide = gif;
  gif_too_wide[6] = 0x01;  // logical screen width 1025
  gif_too_wide[7] = 0x04;
  Bytes gif_without_picture(gif.begin(), gif.begin() + 13 + 3 * 8);
  gif_without_picture.push_back(0x3B);  // the trailer
  struct Case {
    const char* name;
    SourceKind kind;
    Bytes bytes;
    const char* message;
  };
  const Case cases[] = {
      {"empty jpeg", SourceKind::Jpeg, {}, "Beschadigd of onbekend JPEG bestand: "},
      {"jpeg header only", SourceKind::Jpeg, Bytes(jpeg.begin(), jpeg.begin() + 40),
       "Beschadigd of onbekend JPEG bestand: "},
      {"jpeg cut in its data", SourceKind::Jpeg, Bytes(jpeg.begin(), jpeg.end() - 60),
       "Beschadigd of onbekend JPEG bestand: "},
      {"not a jpeg", SourceKind::Jpeg, gif, "Beschadigd of onbekend JPEG bestand: "},
      {"empty gif", SourceKind::Gif, {}, "Beschadigd of onbekend GIF bestand: "},
      {"gif cut in its data", SourceKind::Gif, Bytes(gif.begin(), gif.end() - 10),
       "Beschadigd of onbekend GIF bestand: "},
      {"gif without picture", SourceKind::Gif, gif_without_picture,
       "Beschadigd of onbekend GIF bestand: no picture in the file\n"},
      {"gif too wide", SourceKind::Gif, gif_too_wide, "Plaatje te breed, max = 1024\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const ReaderRun run = Read(test.kind, test.bytes);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.scan_transcript.find(test.message), 0u) << run.scan_transcript;
    EXPECT_NE(run.scan_transcript.find("\nGestopt\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace murv
