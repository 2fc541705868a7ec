// The output file: the name dialog with its overwrite guard, and a buffered byte writer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "driver/picture_records.h"
#include "platform/console.h"
#include "platform/files.h"

namespace murv {

// The default extension for a destination, without its full stop ("" when none).
std::string DefaultExtension(const OutputSettings& settings);
// The name the dialog offers: BaseName of the source, a full stop and the extension.
std::string DefaultOutputName(const OutputSettings& settings, const PictureInfo& picture);

// What happens to a file to be written whose name exists already.
enum class ExistingFilePolicy {
  Ask,      // "Overschrijven [J/n] ?" (the dialog)
  Replace,  // replaced without a word
  Refuse,   // "Bestand NAME bestaat al" on the error channel, and not written
};
// The existence check every file to be written passes; true when it may be written.
bool MayWrite(FileSystem& files, Console& console, const std::string& name, ExistingFilePolicy policy);

class OutputStream {
 public:
  static constexpr size_t BufferSize = 16384;

  OutputStream(FileSystem& files, Console& console) : files_(files), console_(console) {}

  // Asks for the name (ESC ends the program with exit code 0), guards against
  // overwriting and creates the file; fills OutputBaseName and OutputExtension.
  void Open(OutputSettings& settings, const PictureInfo& picture);
  // The same without the dialog, for a name given beforehand ("" the default name, "-"
  // standard output): ends the program with exit code 1 when the file may not be replaced
  // or cannot be created.
  void OpenAnswered(OutputSettings& settings, const PictureInfo& picture, const std::string& name,
                    ExistingFilePolicy policy);
  // Opens a further file without the dialog (the MSX writer's palette and loader files).
  // Returns false when it cannot be created.
  bool OpenNamed(const std::string& name);

  void WriteByte(uint8_t byte) {
    if (count_ == BufferSize) FlushBuffer();
    buffer_[count_++] = byte;
  }
  // Room for `size` bytes (at most BufferSize) to be written in place; Commit(count) then
  // takes the first count of them. For writers with a fast path.
  uint8_t* Reserve(size_t size) {
    if (count_ + size > BufferSize) FlushBuffer();
    return buffer_.data() + count_;
  }
  void Commit(size_t count) { count_ += count; }
  void WriteText(std::string_view text) {
    for (char character : text) WriteByte(static_cast<uint8_t>(character));
  }
  // Writes what is buffered and puts the file in place of any file of that name.
  void Close();
  bool IsOpen() const { return file_ != nullptr; }
  // Drops the file unwritten; an existing file of that name stays as it was.
  void Discard() {
    file_.reset();
    count_ = 0;
  }

 private:
  void FlushBuffer();
  static void SetOutputName(OutputSettings& settings, const std::string& name);

  FileSystem& files_;
  Console& console_;
  std::unique_ptr<WritableFile> file_;
  std::array<uint8_t, BufferSize> buffer_{};
  size_t count_ = 0;
};

}  // namespace murv
