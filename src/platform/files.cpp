#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/program_end.h"
#include "platform/signals.h"
#include "platform/write_fully.h"

namespace murv {

namespace {

[[noreturn]] void FailInputOutput(const std::string& what, const std::string& name) {
  std::string line = "murv: " + what + " " + name + ": " + std::strerror(errno) + "\n";
  ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
  throw ProgramEnd{1};
}

bool Exists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

// Directory listings for the case-blind lookup. A listing is taken again when the
// directory has changed since, so files that appear while the program runs are found; the
// search of PATH for the display drivers no longer reads each directory once per name.
struct Listing {
  struct timespec changed {};
  // The names one after the other, in the order the directory gives them (PATH's
  // directories hold thousands), and where each starts with its length.
  std::string characters;
  std::vector<std::pair<uint32_t, uint32_t>> names;
};

}  // namespace

struct PosixFileSystem::Listings {
  // By device and inode: a directory reached by two names (/bin and /usr/bin on many
  // systems) is listed once.
  std::map<std::pair<dev_t, ino_t>, Listing> by_directory;
};

namespace {

using Listings = PosixFileSystem::Listings;

// What a listing taken before is worth when the directory has changed since.
enum class Freshness {
  Current,  // taken again: a file that appeared is found
  AsTaken,  // kept: the run's own files do not matter, and a listing per file would cost
            // time in proportion to the square of the number of files
};

const Listing* ListDirectory(Listings& cache, const std::string& directory,
                             Freshness freshness = Freshness::Current) {
  std::map<std::pair<dev_t, ino_t>, Listing>& listings = cache.by_directory;
  const std::string path = directory.empty() ? "." : directory;
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return nullptr;
  const std::pair<dev_t, ino_t> key(status.st_dev, status.st_ino);
  auto found = listings.find(key);
  if (found != listings.end() &&
      (freshness == Freshness::AsTaken || (found->second.changed.tv_sec == status.st_mtim.tv_sec &&
                                           found->second.changed.tv_nsec == status.st_mtim.tv_nsec))) {
    return &found->second;
  }
  DIR* stream = opendir(path.c_str());
  if (stream == nullptr) return nullptr;
  Listing listing;
  listing.changed = status.st_mtim;
  while (dirent* entry = readdir(stream)) {
    const size_t length = std::strlen(entry->d_name);
    listing.names.emplace_back(static_cast<uint32_t>(listing.characters.size()),
                               static_cast<uint32_t>(length));
    listing.characters.append(entry->d_name, length);
  }
  closedir(stream);
  return &(listings[key] = std::move(listing));
}

// The entry of `directory` that equals `component` without regard to case, if any.
std::optional<std::string> MatchIgnoringCase(Listings& cache, const std::string& directory,
                                             const std::string& component,
                                             Freshness freshness = Freshness::Current) {
  const Listing* listing = ListDirectory(cache, directory, freshness);
  if (listing == nullptr) return std::nullopt;
  // Of several names that differ only in case, the first in byte order. Names of another
  // length never match.
  std::optional<std::string_view> first;
  for (const auto& [start, length] : listing->names) {
    if (length != component.size()) continue;
    const std::string_view name(listing->characters.data() + start, length);
    if (strncasecmp(name.data(), component.data(), length) == 0 && (!first || name < *first))
      first = name;
  }
  if (!first) return std::nullopt;
  return std::string(*first);
}

// The path on this system for a name: the exact name if it exists; otherwise, component
// by component, backslashes as separators and each component matched regardless of case.
// Components that match nothing are kept as given (a file to be created).
std::string ResolveIgnoringCase(Listings& cache, const std::string& name) {
  if (name.empty() || Exists(name)) return name;
  std::string converted = name;
  std::replace(converted.begin(), converted.end(), '\\', '/');
  std::string resolved;
  size_t start = 0;
  if (!converted.empty() && converted[0] == '/') {
    resolved = "/";
    start = 1;
  }
  while (start <= converted.size()) {
    size_t end = converted.find('/', start);
    if (end == std::string::npos) end = converted.size();
    std::string component = converted.substr(start, end - start);
    if (!component.empty()) {
      std::string candidate = resolved + component;
      if (!Exists(candidate) && component != "." && component != "..") {
        if (auto match = MatchIgnoringCase(cache, resolved, component))
          candidate = resolved + *match;
      }
      resolved = candidate;
      if (end < converted.size()) resolved += "/";
    }
    start = end + 1;
  }
  return resolved;
}

class MemoryReadableFile final : public ReadableFile {
 public:
  explicit MemoryReadableFile(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  size_t Read(uint8_t* buffer, size_t size) override {
    size_t count = std::min(size, bytes_.size() - std::min(position_, bytes_.size()));
    if (count > 0) std::memcpy(buffer, bytes_.data() + position_, count);
    position_ += count;
    return count;
  }
  void Seek(uint64_t offset) override { position_ = static_cast<size_t>(offset); }
  uint64_t Size() override { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
};

class PosixReadableFile final : public ReadableFile {
 public:
  PosixReadableFile(int descriptor, std::string name) : fd_(descriptor), name_(std::move(name)) {}
  ~PosixReadableFile() override { close(fd_); }
  size_t Read(uint8_t* buffer, size_t size) override {
    for (;;) {
      ssize_t got = read(fd_, buffer, size);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno == EINTR) continue;
      FailInputOutput("leesfout in", name_);
    }
  }
  void Seek(uint64_t offset) override {
    if (lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) FailInputOutput("leesfout in", name_);
  }
  uint64_t Size() override {
    struct stat status {};
    if (fstat(fd_, &status) != 0) FailInputOutput("leesfout in", name_);
    return static_cast<uint64_t>(status.st_size);
  }

 private:
  int fd_;
  std::string name_;
};

class PosixWritableFile final : public WritableFile {
 public:
  PosixWritableFile(int descriptor, std::string temporary, std::string target, mode_t mode)
      : fd_(descriptor),
        temporary_(std::move(temporary)),
        target_(std::move(target)),
        mode_(mode),
        slot_(RememberTemporary(temporary_.c_str())) {}
  ~PosixWritableFile() override {
    if (fd_ >= 0) close(fd_);
    if (!committed_) Remove();
  }
  void Write(const uint8_t* data, size_t size) override {
    if (!WriteFully(fd_, data, size)) FailInputOutput("schrijffout in", target_);
  }
  bool WriteAt(uint64_t offset, const uint8_t* data, size_t size) override {
    if (!WriteFully(fd_, data, size, offset)) FailInputOutput("schrijffout in", target_);
    return true;
  }
  void Complete() override {
    if (fd_ < 0) return;
    fchmod(fd_, mode_);
    int descriptor = fd_;
    fd_ = -1;
    if (close(descriptor) != 0) FailInputOutput("schrijffout in", target_);
  }
  void Commit() override {
    Complete();
    if (committed_) return;
    if (rename(temporary_.c_str(), target_.c_str()) != 0)
      FailInputOutput("schrijffout in", target_);
    committed_ = true;
    ForgetTemporary(slot_);
  }
  const std::string& Target() const override { return target_; }

 private:
  void Remove() {
    unlink(temporary_.c_str());
    ForgetTemporary(slot_);
  }

  int fd_;
  std::string temporary_;
  std::string target_;
  mode_t mode_;
  int slot_;
  bool committed_ = false;
};

// Standard output: written straight through, nothing to put in place.
class StandardOutputFile final : public WritableFile {
 public:
  void Write(const uint8_t* data, size_t size) override {
    if (!WriteFully(STDOUT_FILENO, data, size)) FailInputOutput("schrijffout in", "-");
  }
  void Complete() override {}
  void Commit() override {}
  // No name: nothing appears on disk.
  const std::string& Target() const override { return no_name_; }

 private:
  std::string no_name_;
};

}  // namespace

PosixFileSystem::PosixFileSystem() : listings_(std::make_unique<Listings>()) {}
PosixFileSystem::~PosixFileSystem() = default;

std::string PosixFileSystem::Resolve(const std::string& name) {
  if (matching_ == NameMatching::Exact) return name;
  return ResolveIgnoringCase(*listings_, name);
}

std::optional<std::string> PosixFileSystem::FindIgnoringCase(const std::string& name) {
  if (matching_ == NameMatching::Dos) {
    if (Examine(name) == FileKind::Regular) return name;
    return std::nullopt;
  }
  struct stat status {};
  if (stat(name.c_str(), &status) == 0) {
    if (S_ISREG(status.st_mode)) return name;
    return std::nullopt;
  }
  const SplitName parts = SplitFileName(name);
  const std::optional<std::string> match =
      MatchIgnoringCase(*listings_, parts.directory, parts.name + parts.extension, Freshness::AsTaken);
  if (!match) return std::nullopt;
  return parts.directory + *match;
}

bool PosixFileSystem::TakeStandardInput() {
  if (standard_input_) return true;
  // As much as a picture may take; more is no picture this program reads.
  constexpr size_t MostBytes = size_t{1} << 30;
  std::vector<uint8_t> bytes;
  uint8_t block[65536];
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, block, sizeof block);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (bytes.size() + static_cast<size_t>(got) > MostBytes) return false;
    bytes.insert(bytes.end(), block, block + got);
  }
  standard_input_ = std::move(bytes);
  return true;
}

std::unique_ptr<ReadableFile> PosixFileSystem::OpenForReading(const std::string& name) {
  if (standard_input_ && name == StandardInputName) return std::make_unique<MemoryReadableFile>(*standard_input_);
  std::string path = Resolve(name);
  if (path.empty()) return nullptr;
  struct stat status {};
  // A FIFO would block the open until someone writes to it, a device could give anything.
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
  int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return nullptr;
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(descriptor);
    return nullptr;
  }
  // O_NONBLOCK does nothing to a regular file: it stays.
  return std::make_unique<PosixReadableFile>(descriptor, path);
}

FileKind PosixFileSystem::Examine(const std::string& name) {
  if (standard_input_ && name == StandardInputName) return FileKind::Regular;
  std::string path = Resolve(name);
  if (path.empty()) return FileKind::Absent;
  struct stat status {};
  if (stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return FileKind::Directory;
    return S_ISREG(status.st_mode) ? FileKind::Regular : FileKind::Other;
  }
  return lstat(path.c_str(), &status) == 0 ? FileKind::Other : FileKind::Absent;
}

namespace {

// A name to be created, without "./" and doubled separators, for comparing.
std::string Normalised(std::string path) {
  while (path.rfind("./", 0) == 0) path.erase(0, 2);
  for (size_t at = path.find("/./"); at != std::string::npos; at = path.find("/./"))
    path.erase(at, 2);
  for (size_t at = path.find("//"); at != std::string::npos; at = path.find("//"))
    path.erase(at, 1);
  return path;
}

}  // namespace

bool PosixFileSystem::SameFile(const std::string& first, const std::string& second) {
  std::string first_path = Resolve(first);
  std::string second_path = Resolve(second);
  struct stat first_status {};
  struct stat second_status {};
  const bool first_exists = stat(first_path.c_str(), &first_status) == 0;
  const bool second_exists = stat(second_path.c_str(), &second_status) == 0;
  if (first_exists && second_exists) {
    return first_status.st_dev == second_status.st_dev &&
           first_status.st_ino == second_status.st_ino;
  }
  if (first_exists || second_exists) return false;
  if (matching_ == NameMatching::Exact) return Normalised(first_path) == Normalised(second_path);
  return strcasecmp(Normalised(first_path).c_str(), Normalised(second_path).c_str()) == 0;
}

std::unique_ptr<WritableFile> PosixFileSystem::Create(const std::string& name) {
  std::string path = Resolve(name);
  if (path.empty() || path.back() == '/') return nullptr;
  mode_t mode = 0;
  struct stat status {};
  if (lstat(path.c_str(), &status) == 0) {
    // Only a regular file (or a link to one) is replaced; a directory, a FIFO, a device or
    // a link to nothing is not a picture's place.
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
    mode = status.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string temporary = directory + ".murv-XXXXXX";
  // A signal that ends the program finds the temporary file's name in its table from the
  // moment the file exists.
  const EndingSignalsHeld held;
  int descriptor = mkostemp(temporary.data(), O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  return std::make_unique<PosixWritableFile>(descriptor, temporary, path, mode);
}

std::unique_ptr<WritableFile> PosixFileSystem::CreateStandardOutput() {
  return std::make_unique<StandardOutputFile>();
}

std::optional<std::string> PosixFileSystem::Locate(const std::string& name) {
  std::string path = Resolve(name);
  struct stat status {};
  if (path.empty() || stat(path.c_str(), &status) != 0 || S_ISDIR(status.st_mode))
    return std::nullopt;
  if (path[0] == '/') return path;
  if (current_directory_.empty()) {
    char* current = getcwd(nullptr, 0);
    if (current == nullptr) return path;
    current_directory_ = current;
    free(current);
  }
  return current_directory_ + "/" + path;
}

namespace {

class MemoryWritableFile final : public WritableFile {
 public:
  // `shown` is the name the file appears under; none for standard output.
  MemoryWritableFile(std::map<std::string, std::vector<uint8_t>>& files, std::string name,
                     size_t* space_left, bool shown = true)
      : files_(files),
        name_(std::move(name)),
        target_(shown ? name_ : std::string()),
        space_left_(space_left) {}
  void Write(const uint8_t* data, size_t size) override {
    if (space_left_ != nullptr) {
      // A full disk: the write fails as the real one does.
      if (size > *space_left_) throw ProgramEnd{1};
      *space_left_ -= size;
    }
    bytes_.insert(bytes_.end(), data, data + size);
  }
  bool WriteAt(uint64_t offset, const uint8_t* data, size_t size) override {
    if (target_.empty() || offset + size > bytes_.size()) return false;
    std::copy(data, data + size, bytes_.begin() + static_cast<long>(offset));
    return true;
  }
  void Complete() override {}
  void Commit() override { files_[name_] = std::move(bytes_); }
  const std::string& Target() const override { return target_; }

 private:
  std::map<std::string, std::vector<uint8_t>>& files_;
  std::string name_;
  std::string target_;
  std::vector<uint8_t> bytes_;
  size_t* space_left_;
};

}  // namespace

std::string MemoryFileSystem::Find(const std::string& name) const {
  if (files_.count(name) != 0) return name;
  if (matching_ == NameMatching::Exact) return {};
  for (const auto& [stored, bytes] : files_) {
    if (strcasecmp(stored.c_str(), name.c_str()) == 0) return stored;
  }
  return {};
}

const std::vector<uint8_t>* MemoryFileSystem::Get(const std::string& name) const {
  std::string found = Find(name);
  return found.empty() ? nullptr : &files_.at(found);
}

std::unique_ptr<ReadableFile> MemoryFileSystem::OpenForReading(const std::string& name) {
  const std::vector<uint8_t>* bytes = Get(name);
  if (bytes == nullptr) return nullptr;
  return std::make_unique<MemoryReadableFile>(*bytes);
}

std::unique_ptr<WritableFile> MemoryFileSystem::Create(const std::string& name) {
  for (const std::string& prefix : refused_prefixes_) {
    if (name.rfind(prefix, 0) == 0) return nullptr;
  }
  std::string found = Find(name);
  return std::make_unique<MemoryWritableFile>(files_, found.empty() ? name : found, SpaceLeft());
}

FileKind MemoryFileSystem::Examine(const std::string& name) {
  return Find(name).empty() ? FileKind::Absent : FileKind::Regular;
}

bool MemoryFileSystem::SameFile(const std::string& first, const std::string& second) {
  return strcasecmp(first.c_str(), second.c_str()) == 0;
}

std::unique_ptr<WritableFile> MemoryFileSystem::CreateStandardOutput() {
  // Kept apart from the files: "-" may also be the name of one.
  return std::make_unique<MemoryWritableFile>(standard_output_, "-", nullptr, false);
}

std::optional<std::string> MemoryFileSystem::Locate(const std::string& name) {
  std::string found = Find(name);
  if (found.empty()) return std::nullopt;
  return found;
}

SplitName SplitFileName(const std::string& full_name) {
  SplitName parts;
  size_t separator = full_name.find_last_of("\\/");
  size_t name_start = separator == std::string::npos ? 0 : separator + 1;
  parts.directory = full_name.substr(0, name_start);
  std::string rest = full_name.substr(name_start);
  size_t dot = rest.rfind('.');
  if (dot == std::string::npos) {
    parts.name = rest;
  } else {
    parts.name = rest.substr(0, dot);
    parts.extension = rest.substr(dot);
  }
  return parts;
}

}  // namespace murv
