// The file seam. Names keep the semantics of the file system the program was made for:
// a backslash separates directories, and an existing file is found whatever the case of
// its name. Writing goes to a temporary file that replaces the target only when it is
// committed, so nothing is destroyed before the new file is complete. A name that is a
// symbolic link is written through: the file at the end of the link is replaced, the link
// stays.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace murv {

class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Reads up to size bytes; returns how many were read (0 at the end).
  virtual size_t Read(uint8_t* buffer, size_t size) = 0;
  virtual void Seek(uint64_t offset) = 0;
  virtual uint64_t Size() = 0;
};

class WritableFile {
 public:
  // Without Commit the file is discarded and whatever it would replace stays as it was.
  virtual ~WritableFile() = default;
  virtual void Write(const uint8_t* data, size_t size) = 0;
  // Writes over bytes already written, from `offset`; false where the file cannot go back
  // (standard output).
  virtual bool WriteAt(uint64_t /*offset*/, const uint8_t* /*data*/, size_t /*size*/) { return false; }
  // Every byte is written and the file closed; a failure ends the program and leaves what
  // it would replace as it was. Commit completes the file first if this was not done.
  virtual void Complete() = 0;
  // Puts the completed file in place of whatever had its name.
  virtual void Commit() = 0;
  // The name the file gets when it is committed (an existing file's own name when it
  // replaces one found regardless of case).
  virtual const std::string& Target() const = 0;
};

// Thrown by Commit when a file meant to be new finds its name taken since the run looked
// (ExpectNewFiles): nothing was put in place.
struct NameTakenMeanwhile {
  std::string name;
};

// What a name stands for, looked at without opening it.
enum class FileKind {
  Absent,
  Regular,
  Directory,
  Other,  // a FIFO, a device, a link to nothing: never a picture
};

// How names find existing files.
enum class NameMatching {
  Dos,    // a backslash separates directories; a name matches whatever its case
  Exact,  // the name as given, every character as it stands (the command line's names)
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // nullptr unless the name is a regular file that can be opened for reading; a FIFO or a
  // device is never opened.
  virtual std::unique_ptr<ReadableFile> OpenForReading(const std::string& name) = 0;
  // Found as OpenForReading finds it, but without opening it: a file that cannot be read
  // exists all the same.
  virtual FileKind Examine(const std::string& name) = 0;
  // Whether two names lead to the same file: the same existing file, or the same name to
  // be created.
  virtual bool SameFile(const std::string& first, const std::string& second) = 0;
  // nullptr when the file cannot be created (a directory that does not exist, no rights,
  // a name that is not a regular file).
  virtual std::unique_ptr<WritableFile> Create(const std::string& name) = 0;
  // Standard output as a file to write; nullptr where there is none.
  virtual std::unique_ptr<WritableFile> CreateStandardOutput() { return nullptr; }
  // Standard error as a file to write, for a name that stands for it; nullptr where there
  // is none.
  virtual std::unique_ptr<WritableFile> CreateStandardError() { return nullptr; }
  // Which standard stream a name stands for (/dev/stdout, /proc/self/fd/1, a link to one of
  // them): 1 for standard output, 2 for standard error, 0 for none.
  virtual int StandardStream(const std::string& /*name*/) { return 0; }
  // Why the last Create or Examine found no place to write under that name, in words (""
  // when there is nothing to say).
  virtual std::string CreationFailure() const { return {}; }
  // The full name of an existing file, as FExpand would give it; nothing when absent.
  virtual std::optional<std::string> Locate(const std::string& name) = 0;
  // A name the program makes up itself (a palette file beside its picture) where names
  // are matched exactly: the existing file that differs from it only in case, if any.
  // Lists a directory at most once per run.
  virtual std::optional<std::string> FindIgnoringCase(const std::string& name) {
    return Examine(name) == FileKind::Regular ? std::optional<std::string>(name) : std::nullopt;
  }
  // As Examine, for a name a file is about to be written to.
  virtual FileKind ExamineTarget(const std::string& name) { return Examine(name); }
  // A run that writes many new files into `directory` and replaces none: what the directory
  // holds is listed once, and from then on a name to be written there that it did not hold
  // is taken to be free without a look (looking up a name that does not exist costs as much
  // as making the file, and conversions side by side wait for each other's lookups and
  // links in one directory). A name that someone took in the meantime is not written over:
  // its file is refused when it is put in place (NameTakenMeanwhile).
  virtual void ExpectNewFiles(const std::string& /*directory*/, size_t /*files*/) {}
  // Standard input, read to its end once and kept, is what the name "-" opens from now on.
  // False when it cannot be read (or holds more than a picture's budget).
  virtual bool TakeStandardInput() { return false; }
  void SetNameMatching(NameMatching matching) { matching_ = matching; }
  NameMatching Matching() const { return matching_; }

 protected:
  NameMatching matching_ = NameMatching::Dos;
};

// The name standard input goes by, as a source.
constexpr const char* StandardInputName = "-";

// The real file system.
class PosixFileSystem final : public FileSystem {
 public:
  PosixFileSystem();
  ~PosixFileSystem() override;
  std::unique_ptr<ReadableFile> OpenForReading(const std::string& name) override;
  FileKind Examine(const std::string& name) override;
  bool SameFile(const std::string& first, const std::string& second) override;
  std::unique_ptr<WritableFile> Create(const std::string& name) override;
  std::unique_ptr<WritableFile> CreateStandardOutput() override;
  std::unique_ptr<WritableFile> CreateStandardError() override;
  int StandardStream(const std::string& name) override;
  std::string CreationFailure() const override { return failure_; }
  std::optional<std::string> Locate(const std::string& name) override;
  std::optional<std::string> FindIgnoringCase(const std::string& name) override;
  FileKind ExamineTarget(const std::string& name) override;
  void ExpectNewFiles(const std::string& directory, size_t files) override;
  bool TakeStandardInput() override;

  // Whether a file that replaces an existing one is flushed to the disk (fsync) before it
  // takes that one's place, and the directory after: on by default, so a power loss right
  // after the rename leaves the old file or the new one, never an empty one.
  void SetDurable(bool durable) { durable_ = durable; }

  // Directory listings for finding names without regard to case.
  struct Listings;

 private:
  std::string Resolve(const std::string& name);
  bool PresumedFree(const std::string& path) const;
  // The lstat of the name the last Examine looked at, if it is `path`: a batch run looks
  // at a name to write and then creates the file, with nothing in between that waits (the
  // dialog asks whether to replace: it looks again). Taken by Create, and by any look at
  // another name.
  const std::pair<bool, struct stat>* LastLook(const std::string& path) const;
  std::unique_ptr<Listings> listings_;
  // The directory of ExpectNewFiles (as names to be written there begin) and the names it
  // held then.
  std::optional<std::string> new_files_directory_;
  std::unordered_set<std::string> held_names_;
  std::optional<std::pair<std::string, std::pair<bool, struct stat>>> last_look_;
  std::string failure_;
  bool durable_ = true;
  std::string current_directory_;  // taken once: the program never changes it
  std::optional<std::vector<uint8_t>> standard_input_;
};

// Files in memory, for tests. Names match without regard to case, as on the real one.
class MemoryFileSystem final : public FileSystem {
 public:
  void Put(const std::string& name, std::vector<uint8_t> bytes) { files_[name] = std::move(bytes); }
  const std::vector<uint8_t>* Get(const std::string& name) const;
  bool Has(const std::string& name) const { return Get(name) != nullptr; }
  // Names under this prefix cannot be created (a directory that does not exist).
  void RefuseCreation(const std::string& prefix) { refused_prefixes_.push_back(prefix); }
  // A disk with room for this many more bytes: a write beyond them fails as on a full disk
  // (the program ends with exit code 1).
  void LimitSpace(size_t bytes) { space_left_ = bytes; }
  size_t* SpaceLeft() { return space_left_ ? &*space_left_ : nullptr; }

  std::unique_ptr<ReadableFile> OpenForReading(const std::string& name) override;
  FileKind Examine(const std::string& name) override;
  bool SameFile(const std::string& first, const std::string& second) override;
  std::unique_ptr<WritableFile> Create(const std::string& name) override;
  // Kept in StandardOutput() once committed.
  std::unique_ptr<WritableFile> CreateStandardOutput() override;
  std::optional<std::string> Locate(const std::string& name) override;
  std::vector<uint8_t> StandardOutput() const {
    auto found = standard_output_.find("-");
    return found == standard_output_.end() ? std::vector<uint8_t>{} : found->second;
  }

 private:
  std::string Find(const std::string& name) const;
  std::map<std::string, std::vector<uint8_t>> files_;
  std::vector<std::string> refused_prefixes_;
  std::optional<size_t> space_left_;
  std::map<std::string, std::vector<uint8_t>> standard_output_;
};

// Splits a name as FSplit does: directory (ending in a separator), name, extension (with
// its full stop). Both "\" and "/" separate directories.
struct SplitName {
  std::string directory;
  std::string name;
  std::string extension;
};
SplitName SplitFileName(const std::string& full_name);

}  // namespace murv
