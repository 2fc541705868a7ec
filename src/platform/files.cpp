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

#include "platform/program_end.h"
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

// The mask new files are created with; no one in the program changes it.
mode_t ProcessUmask() {
  static const mode_t mask = [] {
    const mode_t taken = umask(0);
    umask(taken);
    return taken;
  }();
  return mask;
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

// A file opened for reading. A small one is read whole at its first read and every pass
// after that is served from memory: a batch run reads each source two or three times, and
// a picture of a few kilobytes would cost more system calls than bytes. Its size is the
// one it had when it was opened, so every pass sees the same file.
class PosixReadableFile final : public ReadableFile {
 public:
  static constexpr uint64_t SmallFile = 65536;

  PosixReadableFile(int descriptor, std::string name, uint64_t size)
      : fd_(descriptor), name_(std::move(name)), size_(size) {}
  ~PosixReadableFile() override { close(fd_); }
  size_t Read(uint8_t* buffer, size_t size) override {
    if (Small()) {
      if (!held_) Hold();
      const size_t count = position_ < bytes_.size() ? std::min(size, bytes_.size() - position_) : 0;
      if (count > 0) std::memcpy(buffer, bytes_.data() + position_, count);
      position_ += count;
      return count;
    }
    for (;;) {
      ssize_t got = read(fd_, buffer, size);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno == EINTR) continue;
      FailInputOutput("leesfout in", name_);
    }
  }
  void Seek(uint64_t offset) override {
    if (Small()) {
      position_ = static_cast<size_t>(std::min<uint64_t>(offset, SmallFile + 1));
      return;
    }
    if (lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) FailInputOutput("leesfout in", name_);
  }
  uint64_t Size() override { return held_ ? bytes_.size() : size_; }

 private:
  // A file that says it is empty may be one whose size is not known (under /proc): it is
  // read as it comes.
  bool Small() const { return size_ > 0 && size_ <= SmallFile; }
  // The whole file, from its start, as far as it reached when it was opened.
  void Hold() {
    bytes_.resize(static_cast<size_t>(size_));
    size_t have = 0;
    while (have < bytes_.size()) {
      const ssize_t got = pread(fd_, bytes_.data() + have, bytes_.size() - have, static_cast<off_t>(have));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) FailInputOutput("leesfout in", name_);
      if (got == 0) break;
      have += static_cast<size_t>(got);
    }
    bytes_.resize(have);
    held_ = true;
  }

  int fd_;
  std::string name_;
  uint64_t size_;
  // A small file: read whole once, and where the next read begins.
  bool held_ = false;
  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
};

// The directory part of a path, with its separator ("" for the current directory).
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Flushes a directory's entries, so a rename in it survives a power loss. Some file
// systems cannot: the rename has been done all the same.
void SyncDirectory(const std::string& directory) {
  const int descriptor = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  fsync(descriptor);
  close(descriptor);
}

// Gives an anonymous file a name, as linkat does (0, or -1 with errno). Straight from its
// descriptor where the process may (that takes the right to search every directory, which
// root has), else through its name under /proc, which costs a lookup there each time.
int LinkDescriptor(int descriptor, const std::string& name) {
  static bool direct = true;
  if (direct) {
    if (linkat(descriptor, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM) return -1;
    direct = false;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(descriptor);
  return linkat(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
}

// How a file to be written replaces what has its name.
struct Replacement {
  std::string shown;   // the name as it appears in "Geschreven: NAME"
  std::string target;  // the file that is replaced: the end of the link for a link
  bool existing = false;
  struct stat status {};  // the existing file's, for its mode, owner and group
  bool durable = false;   // flushed before the rename, the directory after
  bool must_be_new = false;  // taken to be free unseen: a file found there is not replaced
};

// The file being written. Where the file system offers anonymous files (O_TMPFILE) it has
// no name until it is complete, so a process killed while writing leaves nothing behind;
// elsewhere it is a hidden ".murv-XXXXXX" beside the target from the start.
class PosixWritableFile final : public WritableFile {
 public:
  // `temporary` is "" for an anonymous file.
  // `mode` is the mode the file is given once complete; none when it was made with it.
  PosixWritableFile(int descriptor, std::string temporary, Replacement replacement, std::optional<mode_t> mode)
      : fd_(descriptor),
        temporary_(std::move(temporary)),
        replacement_(std::move(replacement)),
        mode_(mode),
        slot_(temporary_.empty() ? -1 : RememberTemporary(temporary_.c_str())) {}
  ~PosixWritableFile() override {
    if (fd_ >= 0) close(fd_);
    if (!committed_ && !temporary_.empty()) Remove();
  }
  void Write(const uint8_t* data, size_t size) override {
    if (!WriteFully(fd_, data, size)) Fail();
  }
  bool WriteAt(uint64_t offset, const uint8_t* data, size_t size) override {
    if (!WriteFully(fd_, data, size, offset)) Fail();
    return true;
  }
  void Complete() override {
    if (fd_ < 0 || complete_) return;
    if (replacement_.existing) {
      // The owner and group stay where the rights allow it (root may give the file to its
      // owner; others can at most keep a group they belong to); then the mode, which a
      // change of owner may have cleared of its set-id bits.
      if (fchown(fd_, replacement_.status.st_uid, replacement_.status.st_gid) != 0) {
        int ignored = fchown(fd_, static_cast<uid_t>(-1), replacement_.status.st_gid);
        (void)ignored;
      }
    }
    if (mode_) fchmod(fd_, *mode_);
    if (replacement_.durable && fsync(fd_) != 0) Fail();
    complete_ = true;
    // A new anonymous file is linked straight to its name in Commit: one change to the
    // directory, not two. Every other file gets its hidden name now.
    if (temporary_.empty() && !replacement_.existing) return;
    if (temporary_.empty()) Name();
    CloseDescriptor();
  }
  void Commit() override {
    Complete();
    if (committed_) return;
    if (temporary_.empty() && LinkToTarget()) {
      committed_ = true;
      CloseDescriptor();
      return;
    }
    if (replacement_.must_be_new) {
      if (!temporary_.empty() && RenameIfFree()) return;
      throw NameTakenMeanwhile{replacement_.shown};
    }
    if (temporary_.empty()) {
      // The name was taken since it was looked at: the file replaces it, as any other.
      Name();
      CloseDescriptor();
    }
    if (!replacement_.durable && replacement_.existing && Exchange()) return;
    if (rename(temporary_.c_str(), replacement_.target.c_str()) != 0) Fail();
    committed_ = true;
    ForgetTemporary(slot_);
    if (replacement_.durable) SyncDirectory(DirectoryOf(replacement_.target));
  }
  const std::string& Target() const override { return replacement_.shown; }

 private:
  [[noreturn]] void Fail() { FailInputOutput("schrijffout in", replacement_.shown); }

  void CloseDescriptor() {
    const int descriptor = fd_;
    fd_ = -1;
    if (descriptor >= 0 && close(descriptor) != 0) Fail();
  }

  // Puts the complete file in the old one's place without flushing it: the two names are
  // exchanged in one step and the old file, now under the hidden name, is removed. A rename
  // over an existing file would start writing the new one to the disk at once (ext4 does,
  // when the file was not flushed), and a file replaced while that writing is under way
  // waits for it: a batch run over its own outputs of a moment ago would wait once a file.
  // False where the file system cannot exchange names.
  bool Exchange() {
    if (renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, replacement_.target.c_str(), RENAME_EXCHANGE) != 0)
      return false;
    // Until it is removed the hidden name holds the old file: a signal that ends the
    // program in between removes it as any temporary file.
    if (unlink(temporary_.c_str()) != 0 && errno == EISDIR) {
      // A directory took the name since it was looked at: it goes back, and the rename
      // after this fails as it would have.
      renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, replacement_.target.c_str(), RENAME_EXCHANGE);
      return false;
    }
    committed_ = true;
    ForgetTemporary(slot_);
    return true;
  }

  // Gives the complete hidden file the target's name unless that name exists (false);
  // where the file system cannot tell, it renames as any other.
  bool RenameIfFree() {
    if (renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, replacement_.target.c_str(),
                  RENAME_NOREPLACE) != 0) {
      if (errno == EEXIST) return false;
      if (errno != EINVAL || rename(temporary_.c_str(), replacement_.target.c_str()) != 0) Fail();
    }
    committed_ = true;
    ForgetTemporary(slot_);
    return true;
  }

  // Gives the complete anonymous file the target's name; false when that name exists.
  bool LinkToTarget() {
    if (LinkDescriptor(fd_, replacement_.target) == 0)
      return true;
    if (errno != EEXIST) Fail();
    return false;
  }

  // Gives the complete anonymous file a hidden name beside the target, to be renamed over
  // it: a link can only make a new name.
  void Name() {
    const std::string directory = DirectoryOf(replacement_.target);
    static unsigned counter = 0;
    const EndingSignalsHeld held;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = directory + ".murv-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
      if (LinkDescriptor(fd_, name) == 0) {
        temporary_ = std::move(name);
        slot_ = RememberTemporary(temporary_.c_str());
        return;
      }
      if (errno != EEXIST) Fail();
    }
    Fail();
  }

  void Remove() {
    unlink(temporary_.c_str());
    ForgetTemporary(slot_);
  }

  int fd_;
  std::string temporary_;
  Replacement replacement_;
  std::optional<mode_t> mode_;
  int slot_;
  bool complete_ = false;
  bool committed_ = false;
};

// Standard output or standard error: written straight through, nothing to put in place.
class StandardStreamFile final : public WritableFile {
 public:
  explicit StandardStreamFile(int descriptor) : fd_(descriptor) {}
  void Write(const uint8_t* data, size_t size) override {
    if (!WriteFully(fd_, data, size)) FailInputOutput("schrijffout in", fd_ == STDERR_FILENO ? "/dev/stderr" : "-");
  }
  void Complete() override {}
  void Commit() override {}
  // No name: nothing appears on disk.
  const std::string& Target() const override { return no_name_; }

 private:
  int fd_;
  std::string no_name_;
};

// The links a name leads through, itself first, to the name at the end (which is not a
// link, or does not exist). Empty when the chain is too long or a link cannot be read.
// `end`, when given, gets the end's lstat and whether it exists.
// `first`, when given, is the name's own lstat, just taken.
std::vector<std::string> LinkChain(const std::string& path,
                                   std::pair<bool, struct stat>* end = nullptr,
                                   const std::pair<bool, struct stat>* first = nullptr) {
  std::vector<std::string> chain{path};
  for (int step = 0; step < 40; ++step) {
    struct stat status {};
    const bool exists = step == 0 && first != nullptr ? (status = first->second, first->first)
                                                      : lstat(chain.back().c_str(), &status) == 0;
    if (!exists || !S_ISLNK(status.st_mode)) {
      if (end != nullptr) *end = {exists, status};
      return chain;
    }
    std::string link(static_cast<size_t>(status.st_size > 0 ? status.st_size : 4095) + 1, '\0');
    const ssize_t length = readlink(chain.back().c_str(), link.data(), link.size());
    if (length <= 0 || static_cast<size_t>(length) >= link.size()) return {};
    link.resize(static_cast<size_t>(length));
    chain.push_back(link[0] == '/' ? link : DirectoryOf(chain.back()) + link);
  }
  errno = ELOOP;
  return {};
}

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
  last_look_.reset();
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
  return std::make_unique<PosixReadableFile>(descriptor, path, static_cast<uint64_t>(status.st_size));
}

FileKind PosixFileSystem::Examine(const std::string& name) {
  failure_.clear();
  if (standard_input_ && name == StandardInputName) return FileKind::Regular;
  std::string path = Resolve(name);
  if (path.empty()) return FileKind::Absent;
  // The name itself first: most names are no link, and one look then tells all.
  struct stat status {};
  const bool exists = lstat(path.c_str(), &status) == 0;
  // The command line's names are looked at just before they are written: what the look
  // found serves the creation that follows (see LastLook).
  if (matching_ == NameMatching::Exact) last_look_ = {path, {exists, status}};
  if (!exists) return FileKind::Absent;
  if (S_ISLNK(status.st_mode) && stat(path.c_str(), &status) != 0) {
    failure_ = "de link wijst naar niets";
    return FileKind::Other;
  }
  if (S_ISDIR(status.st_mode)) {
    failure_ = "is een map";
    return FileKind::Directory;
  }
  if (S_ISREG(status.st_mode)) return FileKind::Regular;
  failure_ = "is geen gewoon bestand";
  return FileKind::Other;
}

FileKind PosixFileSystem::ExamineTarget(const std::string& name) {
  if (!(standard_input_ && name == StandardInputName) && PresumedFree(Resolve(name))) {
    failure_.clear();
    return FileKind::Absent;
  }
  return Examine(name);
}

void PosixFileSystem::ExpectNewFiles(const std::string& directory, size_t files) {
  new_files_directory_.reset();
  held_names_.clear();
  if (matching_ != NameMatching::Exact) return;
  DIR* stream = opendir(directory.empty() ? "." : directory.c_str());
  if (stream == nullptr) return;
  // A directory of many more names than the run writes is not listed whole: each name is
  // looked up, which then costs less.
  const size_t most = std::max<size_t>(4096, 64 * files);
  bool whole = true;
  while (dirent* entry = readdir(stream)) {
    if (held_names_.size() == most) {
      whole = false;
      break;
    }
    held_names_.insert(entry->d_name);
  }
  closedir(stream);
  if (!whole) {
    held_names_.clear();
    return;
  }
  new_files_directory_ = directory.empty() || directory.back() == '/' ? directory : directory + "/";
}

const std::pair<bool, struct stat>* PosixFileSystem::LastLook(const std::string& path) const {
  return last_look_ && last_look_->first == path ? &last_look_->second : nullptr;
}

bool PosixFileSystem::PresumedFree(const std::string& path) const {
  if (!new_files_directory_ || matching_ != NameMatching::Exact) return false;
  const std::string& directory = *new_files_directory_;
  if (path.size() <= directory.size() || path.compare(0, directory.size(), directory) != 0) return false;
  const std::string rest = path.substr(directory.size());
  return rest.find('/') == std::string::npos && rest != "." && rest != ".." && held_names_.count(rest) == 0;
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
  failure_.clear();
  const std::string path = Resolve(name);
  if (path.empty() || path.back() == '/') {
    failure_ = "geen bestandsnaam";
    return nullptr;
  }
  Replacement replacement;
  replacement.shown = path;
  replacement.must_be_new = PresumedFree(path);
  std::pair<bool, struct stat> end{};
  const std::vector<std::string> chain = replacement.must_be_new
                                             ? std::vector<std::string>{path}
                                             : LinkChain(path, &end, LastLook(path));
  last_look_.reset();
  if (chain.empty()) {
    failure_ = std::strerror(errno);
    return nullptr;
  }
  replacement.target = chain.back();
  mode_t mode = 0;
  replacement.status = end.second;
  if (end.first) {
    // Only a regular file is replaced; a directory, a FIFO or a device is not a picture's
    // place.
    if (!S_ISREG(replacement.status.st_mode)) {
      failure_ = S_ISDIR(replacement.status.st_mode) ? "is een map" : "is geen gewoon bestand";
      return nullptr;
    }
    replacement.existing = true;
    replacement.durable = durable_;
    mode = replacement.status.st_mode & 07777;
  } else if (chain.size() > 1) {
    failure_ = "de link wijst naar niets (" + replacement.target + ")";
    return nullptr;
  } else {
    mode = 0666 & ~ProcessUmask();
  }
  const std::string directory = DirectoryOf(replacement.target);
  // An anonymous file, where the file system has them and /proc can give it a name.
  // A new file is made with the mode it keeps (the process's mask applies, as to any file
  // it creates): no one can reach an anonymous file by a name before it is complete. So is
  // a file that replaces one, where the mask takes nothing from that file's mode and there
  // is no set-id bit (which a change of owner clears) to give it after the owner.
  const bool existing = replacement.existing;
  const bool made_with_mode = !existing || (mode == (mode & 0777 & ~ProcessUmask()));
  int descriptor =
      open(directory.empty() ? "." : directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC,
           existing ? (made_with_mode ? mode : 0600) : 0666);
  static const bool named_by_proc = access("/proc/self/fd", X_OK) == 0;
  if (descriptor >= 0 && named_by_proc) {
    return std::make_unique<PosixWritableFile>(
        descriptor, std::string(), std::move(replacement),
        made_with_mode ? std::nullopt : std::optional<mode_t>(mode));
  }
  if (descriptor >= 0) close(descriptor);
  std::string temporary = directory + ".murv-XXXXXX";
  // A signal that ends the program finds the temporary file's name in its table from the
  // moment the file exists.
  const EndingSignalsHeld held;
  descriptor = mkostemp(temporary.data(), O_CLOEXEC);
  if (descriptor < 0) {
    failure_ = std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<PosixWritableFile>(descriptor, temporary, std::move(replacement), mode);
}

std::unique_ptr<WritableFile> PosixFileSystem::CreateStandardOutput() {
  return std::make_unique<StandardStreamFile>(STDOUT_FILENO);
}

std::unique_ptr<WritableFile> PosixFileSystem::CreateStandardError() {
  return std::make_unique<StandardStreamFile>(STDERR_FILENO);
}

int PosixFileSystem::StandardStream(const std::string& name) {
  const std::string resolved = Resolve(name);
  for (const std::string& path : LinkChain(resolved, nullptr, LastLook(resolved))) {
    const std::string plain = Normalised(path);
    // The process's own number only where it can matter (a child of -j has another).
    const std::string own = plain.rfind("/proc/", 0) == 0 ? "/proc/" + std::to_string(getpid()) + "/fd/" : "";
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/", own.c_str()}) {
      if (*prefix == '\0') continue;
      if (plain == std::string(prefix) + "1") return STDOUT_FILENO;
      if (plain == std::string(prefix) + "2") return STDERR_FILENO;
    }
    if (plain == "/dev/stdout") return STDOUT_FILENO;
    if (plain == "/dev/stderr") return STDERR_FILENO;
  }
  return 0;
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
