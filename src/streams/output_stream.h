// The output files of one conversion: the name dialog with its overwrite guard, a buffered
// byte writer for the picture, and the side files written beside it (the MSX palette file
// and loader). Every file is written to a temporary file first; all of them are put in
// place together when the picture is closed, so a conversion that fails leaves every old
// file as it was.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "picture/picture_records.h"
#include "platform/console.h"
#include "platform/files.h"

namespace murv {

class InputStream;

// The default extension for a destination, from its registry entry, without its full stop
// ("" when none).
std::string DefaultExtension(const OutputSettings& settings);
// The name the dialog offers: BaseName of the source, a full stop and the extension.
std::string DefaultOutputName(const OutputSettings& settings, const PictureInfo& picture);
// The name a batch run gives the picture of `source` when none is given: the source's whole
// base name and the destination's extension, upper case when the source's extension is,
// lower case otherwise; in `directory` ("" the current one).
std::string BatchOutputName(const OutputSettings& settings, const std::string& source,
                            const std::string& directory);
// `extension` (with its full stop) in upper case when the letters of `like` are all upper
// case, in lower case otherwise.
std::string ExtensionCasedLike(std::string extension, const std::string& like);

// What happens to a file to be written whose name exists already.
enum class ExistingFilePolicy {
  Ask,      // "Bestand NAME bestaat al", "Overschrijven [J/n] ?" (the dialog)
  Replace,  // replaced without a word
  Refuse,   // "Bestand NAME bestaat al" on the error channel, and not written
};

// What the one check of a name to be written says.
enum class TargetCheck {
  Free,      // nothing has that name
  Replace,   // an existing file, and it may be replaced
  Declined,  // an existing file that stays
  Refused,   // not a name to write: a directory, FIFO or device, or for a side file the
             // source or another file of this conversion
};

enum class FileRole {
  Picture,   // may replace the source itself: it is read to its end before the rename
  SideFile,  // beside the picture; never the source nor another file of this conversion
};

class OutputStream {
 public:
  static constexpr size_t BufferSize = 16384;

  // `source` is the picture being read, which no side file may replace.
  OutputStream(FileSystem& files, Console& console, const InputStream* source = nullptr);

  // Asks for the name (ESC ends the program with exit code 0), guards against
  // overwriting and creates the file; fills OutputBaseName and OutputExtension.
  void Open(OutputSettings& settings, const PictureInfo& picture);
  // The same without the dialog, for a name given beforehand ("" the default name, "-"
  // standard output): ends the program with exit code 1 when the file may not be replaced
  // or cannot be created. The policy holds for the side files of this picture too.
  // `standard_output_name` is the name a picture on standard output goes by ("" the default).
  void OpenAnswered(OutputSettings& settings, const PictureInfo& picture, const std::string& name,
                    ExistingFilePolicy policy, const std::string& standard_output_name = "");
  // Creates the picture's file without the dialog or the check. Returns false when it
  // cannot be created.
  bool OpenNamed(const std::string& name);

  // The one check every name this program writes goes through: the kind of file, the
  // source for a side file, and an existing file settled by the policy (the question by
  // default).
  TargetCheck CheckTarget(const std::string& name, FileRole role);

  // Where a side file of the open picture goes: a name without a directory of its own is
  // put in the picture file's directory.
  std::string SideFileName(const std::string& name) const;
  // A side file named after the picture file: its directory and base name, and `extension`
  // in the case of the picture file's own. For standard output, the name the picture
  // would have had.
  std::string NameBeside(const std::string& extension) const;
  // Checks the side file's name, writes it completely to a temporary file and keeps it to
  // be put in place with the picture. Written, or the check's Declined or Refused.
  enum class SideFile { Written, Declined, Refused };
  // A side file this conversion already holds, written anew with these bytes (the
  // question whether it may replace an existing file was answered the first time); one it
  // does not hold yet is written as WriteSideFile writes it.
  SideFile RewriteSideFile(const std::string& name, std::string_view bytes);
  SideFile WriteSideFile(const std::string& name, std::string_view bytes);
  // The line that reports a name that could not be written, with the reason when known.
  std::string CreationFailureLine(const std::string& name) const;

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
  // A 16-bit word, low byte first, as PC and MSX files hold them.
  void WriteWord(int value) {
    WriteByte(static_cast<uint8_t>(value & 0xFF));
    WriteByte(static_cast<uint8_t>((value >> 8) & 0xFF));
  }
  void WriteText(std::string_view text) {
    for (char character : text) WriteByte(static_cast<uint8_t>(character));
  }
  // Writes over bytes of the picture written before, from `offset` (a header that can
  // only be known at the end); nothing where the output cannot go back.
  void Rewrite(uint64_t offset, const uint8_t* data, size_t size);
  // A 16-bit word written before at `offset`, written anew (low byte first).
  void RewriteWord(uint64_t offset, int value) {
    const uint8_t word[] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>((value >> 8) & 0xFF)};
    Rewrite(offset, word, sizeof word);
  }
  // A number of `digits` decimal digits written before at `offset`, written anew with
  // leading zeros; false, and nothing written, when the value has more digits.
  bool RewriteDigits(uint64_t offset, int value, int digits);
  // Writes what is buffered, completes every file of the conversion and only then puts
  // them all in place; names each file written in a line "Geschreven: NAME".
  void Close();
  bool IsOpen() const { return file_ != nullptr; }
  // The names the last Close put in place, as given.
  const std::vector<std::string>& Written() const { return written_names_; }
  // Drops the picture and its side files unwritten; existing files stay as they were.
  void Discard();

 private:
  void FlushBuffer();
  bool Belongs(const std::string& name) const;
  // OpenNamed and CheckTarget for a name known to be no standard stream.
  bool OpenFile(const std::string& name);
  // `kind` is what Examine says of the name, when it was just asked.
  TargetCheck CheckFileTarget(const std::string& name, FileRole role, std::optional<FileKind> kind = std::nullopt);
  static void SetOutputName(OutputSettings& settings, const std::string& name);

  FileSystem& files_;
  Console& console_;
  const InputStream* source_;
  ExistingFilePolicy policy_ = ExistingFilePolicy::Ask;
  std::string refusal_;  // why the last name checked or created cannot be written
  std::unique_ptr<WritableFile> file_;
  std::string file_name_;  // as given
  std::string picture_name_;  // the name the picture goes by, also on standard output
  std::vector<std::unique_ptr<WritableFile>> side_files_;
  std::vector<std::string> side_file_names_;  // as given
  std::vector<std::string> written_names_;
  std::array<uint8_t, BufferSize> buffer_{};
  size_t count_ = 0;
  uint64_t flushed_ = 0;  // bytes of the picture written to its file before the buffer
};

}  // namespace murv
