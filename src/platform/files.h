// The file seam. Names keep the semantics of the file system the program was made for:
// a backslash separates directories, and an existing file is found whatever the case of
// its name. Writing goes to a temporary file that replaces the target only when it is
// committed, so nothing is destroyed before the new file is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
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
  virtual void Commit() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual std::unique_ptr<ReadableFile> OpenForReading(const std::string& name) = 0;
  virtual bool CanOpen(const std::string& name) { return OpenForReading(name) != nullptr; }
  // nullptr when the file cannot be created (a directory that does not exist, no rights).
  virtual std::unique_ptr<WritableFile> Create(const std::string& name) = 0;
  // Standard output as a file to write; nullptr where there is none.
  virtual std::unique_ptr<WritableFile> CreateStandardOutput() { return nullptr; }
  // The full name of an existing file, as FExpand would give it; nothing when absent.
  virtual std::optional<std::string> Locate(const std::string& name) = 0;
};

// The real file system.
class PosixFileSystem final : public FileSystem {
 public:
  PosixFileSystem();
  ~PosixFileSystem() override;
  std::unique_ptr<ReadableFile> OpenForReading(const std::string& name) override;
  std::unique_ptr<WritableFile> Create(const std::string& name) override;
  std::unique_ptr<WritableFile> CreateStandardOutput() override;
  std::optional<std::string> Locate(const std::string& name) override;

  // Directory listings for finding names without regard to case.
  struct Listings;

 private:
  std::unique_ptr<Listings> listings_;
};

// Files in memory, for tests. Names match without regard to case, as on the real one.
class MemoryFileSystem final : public FileSystem {
 public:
  void Put(const std::string& name, std::vector<uint8_t> bytes) { files_[name] = std::move(bytes); }
  const std::vector<uint8_t>* Get(const std::string& name) const;
  bool Has(const std::string& name) const { return Get(name) != nullptr; }
  // Names under this prefix cannot be created (a directory that does not exist).
  void RefuseCreation(const std::string& prefix) { refused_prefixes_.push_back(prefix); }

  std::unique_ptr<ReadableFile> OpenForReading(const std::string& name) override;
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
