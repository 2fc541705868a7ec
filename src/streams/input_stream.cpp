#include "streams/input_stream.h"

#include <algorithm>

#include "console/printable.h"
#include "platform/program_end.h"

namespace murv {

void InputStream::Open(const std::string& name) {
  if (!OpenIfPossible(name)) {
    console_.WriteError("Kan bestand niet openen: " + Printable(name) + " for input\n");
    throw ProgramEnd{1};
  }
}

bool InputStream::OpenIfPossible(const std::string& name) {
  name_ = name;
  if (kept_ && kept_name_ == name) {
    file_ = std::move(kept_);
    kept_name_.clear();
    file_->Seek(0);
  } else {
    Release();
    file_ = files_.OpenForReading(name);
  }
  if (!file_) return false;
  count_ = 0;
  position_ = 0;
  at_end_ = false;
  return true;
}

void InputStream::Close() {
  if (keep_ && file_) {
    kept_ = std::move(file_);
    kept_name_ = name_;
  }
  file_.reset();
}

std::span<const uint8_t> InputStream::Head(size_t size) {
  if (position_ == count_) Refill();
  if (at_end_) return {};
  return {buffer_.data() + position_, std::min(size, count_ - position_)};
}

void InputStream::Refill() {
  position_ = 0;
  // Past the end the answer comes from memory: a header that promises more than the file
  // holds costs no system call per byte.
  if (at_end_) return;
  size_t got = file_ ? file_->Read(buffer_.data(), buffer_.size()) : 0;
  if (got == 0) {
    std::fill(buffer_.begin(), buffer_.begin() + static_cast<long>(read_into_), EndOfData);
    read_into_ = 0;
    count_ = buffer_.size();
    at_end_ = true;
  } else {
    count_ = got;
    read_into_ = std::max(read_into_, got);
  }
}

void InputStream::SeekTo(uint64_t offset) {
  if (file_) file_->Seek(offset);
  count_ = 0;
  position_ = 0;
  at_end_ = false;
}

void InputStream::ReadTrailingPalette(PaletteTable& palette) {
  if (!file_) return;
  uint64_t size = file_->Size();
  if (size < TrailingPaletteSize) return;
  SeekTo(size - TrailingPaletteSize);
  Refill();
  if (at_end_ || count_ != TrailingPaletteSize || buffer_[0] != 12) return;
  size_t index = 1;
  for (int colour = 0; colour < 256; ++colour) {
    palette[colour].Red = buffer_[index++];
    palette[colour].Green = buffer_[index++];
    palette[colour].Blue = buffer_[index++];
    palette[colour].Defined = true;
  }
  position_ = count_;
}

}  // namespace murv
