// The source file, byte by byte through one 16384-byte buffer. Every read past the end
// returns 26 (Ctrl-Z), which every reader takes as the end of the data.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "picture/picture_records.h"
#include "platform/console.h"
#include "platform/files.h"

namespace murv {

class InputStream {
 public:
  static constexpr size_t BufferSize = 16384;
  static constexpr uint8_t EndOfData = 26;
  static constexpr uint64_t HeaderEnd = 128;  // where PCX picture data begins
  static constexpr size_t TrailingPaletteSize = 769;

  InputStream(FileSystem& files, Console& console) : files_(files), console_(console) {}

  // Ends the program with exit code 1 when the file cannot be opened.
  void Open(const std::string& name);
  // The same without a word: false when it cannot be opened.
  bool OpenIfPossible(const std::string& name);
  void Close();
  // A batch run reads each source in passes one after the other (its first bytes, the
  // analysis, the conversion): then the file stays open from one pass to the next, until
  // Release. The dialog opens the file again for every conversion, which may have replaced it.
  void KeepBetweenPasses(bool keep) { keep_ = keep; }
  void Release() {
    kept_.reset();
    kept_name_.clear();
  }
  // Right after Open: the file's first bytes, at most `size` of them (fewer in a shorter
  // file). The next read still delivers the first byte.
  std::span<const uint8_t> Head(size_t size);
  // The name it was last opened with.
  const std::string& Name() const { return name_; }
  bool IsOpen() const { return file_ != nullptr; }

  uint8_t ReadByte() {
    if (position_ == count_) Refill();
    return buffer_[position_++];
  }
  uint8_t ReadByteSkippingLineEnds() {
    for (;;) {
      uint8_t byte = ReadByte();
      if (byte != 13 && byte != 10) return byte;
    }
  }
  // `count` bytes, as ReadByte would give them, a buffer at a time.
  void ReadBytes(uint8_t* out, size_t count) {
    while (count > 0) {
      if (position_ == count_) Refill();
      const size_t taken = std::min(count, count_ - position_);
      std::copy_n(buffer_.data() + position_, taken, out);
      position_ += taken;
      out += taken;
      count -= taken;
    }
  }
  uint16_t ReadWord() {
    uint8_t low = ReadByte();
    return static_cast<uint16_t>(low | (ReadByte() << 8));
  }
  // The bytes already buffered after the last one delivered, for readers with a fast path;
  // Skip(count) delivers count of them.
  const uint8_t* Buffered(size_t& available) const {
    available = count_ - position_;
    return buffer_.data() + position_;
  }
  void Skip(size_t count) { position_ += count; }
  // Moves to a byte offset from the file's start; a read from beyond its end returns 26.
  void SeekTo(uint64_t offset);
  void SeekStart() { SeekTo(0); }
  void SeekHeaderEnd() { SeekTo(HeaderEnd); }
  // Reads the 769-byte palette block at the end of a PCX file, if it is there.
  void ReadTrailingPalette(PaletteTable& palette);
  // Every further read returns 26: the file has been read to its end.
  bool AtEnd() const { return at_end_; }
  uint64_t FileSize() { return file_ ? file_->Size() : 0; }

 private:
  void Refill();

  FileSystem& files_;
  Console& console_;
  std::unique_ptr<ReadableFile> file_;
  std::string name_;
  bool keep_ = false;
  std::unique_ptr<ReadableFile> kept_;
  std::string kept_name_;
  std::array<uint8_t, BufferSize> buffer_{};
  // Past this the buffer holds end-of-data bytes from an earlier end: a small file's end,
  // met in every pass, refills only what its bytes covered.
  size_t read_into_ = BufferSize;
  size_t count_ = 0;
  size_t position_ = 0;
  bool at_end_ = false;
};

}  // namespace murv
