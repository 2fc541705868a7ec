#include "streams/output_stream.h"

#include <algorithm>

#include "console/answers.h"
#include "console/printable.h"
#include "picture/registry.h"
#include "platform/program_end.h"
#include "platform/signals.h"
#include "streams/input_stream.h"

namespace murv {

std::string DefaultExtension(const OutputSettings& settings) {
  const DestinationChoice* destination = DestinationOf(settings);
  return destination != nullptr ? destination->extension : "";
}

std::string DefaultOutputName(const OutputSettings& settings, const PictureInfo& picture) {
  return picture.BaseName + "." + DefaultExtension(settings);
}

std::string ExtensionCasedLike(std::string extension, const std::string& like) {
  bool letters = false;
  bool upper = true;
  for (char character : like) {
    if (character >= 'a' && character <= 'z') upper = false;
    if ((character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z')) letters = true;
  }
  for (char& character : extension) {
    if (letters && upper) {
      if (character >= 'a' && character <= 'z') character = static_cast<char>(character - 'a' + 'A');
    } else if (character >= 'A' && character <= 'Z') {
      character = static_cast<char>(character - 'A' + 'a');
    }
  }
  return extension;
}

std::string BatchOutputName(const OutputSettings& settings, const std::string& source,
                            const std::string& directory) {
  const SplitName parts = SplitFileName(source);
  std::string name = directory;
  if (!name.empty() && name.back() != '/') name += '/';
  return name + parts.name + ExtensionCasedLike("." + DefaultExtension(settings), parts.extension);
}

std::string OutputStream::NameBeside(const std::string& extension) const {
  const SplitName parts = SplitFileName(picture_name_);
  return parts.directory + parts.name + ExtensionCasedLike(extension, parts.extension);
}

namespace {

// Reads keys until J or N; Enter counts as J. Echoes the letter and ends the line.
bool AskOverwrite(Console& console) {
  for (;;) {
    int key_code = console.ReadKey(OnEndOfInput::EndProgram);
    if (key_code == key::Enter) key_code = 'J';
    if (key_code == 'j' || key_code == 'J') {
      console.Write("J\n");
      return true;
    }
    if (key_code == 'n' || key_code == 'N') {
      console.Write("N\n");
      return false;
    }
  }
}

}  // namespace

OutputStream::OutputStream(FileSystem& files, Console& console, const InputStream* source)
    : files_(files), console_(console), source_(source) {}

void OutputStream::Open(OutputSettings& settings, const PictureInfo& picture) {
  const std::string default_name = DefaultOutputName(settings, picture);
  for (;;) {
    console_.Write("Naam uitvoer bestand (ESCAPE om te stoppen) [" + Printable(default_name) + "]? ");
    std::string name = ReadAnswer(console_, OnEndOfInput::ActAsEscape, 79);
    if (name == EscapeAnswer) throw ProgramEnd{0};
    console_.Write("\n");
    if (name.empty()) name = default_name;
    policy_ = ExistingFilePolicy::Ask;
    const TargetCheck check = CheckTarget(name, FileRole::Picture);
    if (check == TargetCheck::Declined) continue;
    if (check == TargetCheck::Refused || !OpenNamed(name)) {
      console_.WriteError(CreationFailureLine(name));
      continue;
    }
    SetOutputName(settings, name);
    return;
  }
}

void OutputStream::OpenAnswered(OutputSettings& settings, const PictureInfo& picture,
                                const std::string& name, ExistingFilePolicy policy,
                                const std::string& standard_output_name) {
  const std::string default_name = DefaultOutputName(settings, picture);
  policy_ = policy;
  const bool seen = !name.empty();
  const std::string chosen = seen ? name : default_name;
  // One look at the name tells most: a name that does not exist is no standard stream.
  const FileKind kind = name == "-" ? FileKind::Other : files_.ExamineTarget(chosen);
  const bool stream = name == "-" || (kind != FileKind::Absent && files_.StandardStream(chosen) != 0);
  if (stream && seen) {
    if (!OpenNamed(name)) {
      console_.WriteError(CreationFailureLine(name));
      throw ProgramEnd{1};
    }
    // What refers to the picture by name (the MSX loader) names the file it would have
    // had, where the output is most likely put.
    picture_name_ = standard_output_name.empty() ? default_name : standard_output_name;
    SetOutputName(settings, picture_name_);
    return;
  }
  const TargetCheck check = stream ? TargetCheck::Free : CheckFileTarget(chosen, FileRole::Picture, kind);
  if (check == TargetCheck::Declined) throw ProgramEnd{1};
  if (check == TargetCheck::Refused || !(stream ? OpenNamed(chosen) : OpenFile(chosen))) {
    console_.WriteError(CreationFailureLine(chosen));
    throw ProgramEnd{1};
  }
  SetOutputName(settings, chosen);
}

void OutputStream::SetOutputName(OutputSettings& settings, const std::string& name) {
  SplitName parts = SplitFileName(name);
  settings.OutputBaseName = parts.name;
  settings.OutputExtension = parts.extension;
}

bool OutputStream::OpenNamed(const std::string& name) {
  Discard();
  // Standard output and standard error, by whichever name, are written straight through:
  // nothing on disk to replace, and no directory for side files.
  const int stream = name == "-" ? 1 : files_.StandardStream(name);
  if (stream != 0) {
    file_ = stream == 1 ? files_.CreateStandardOutput() : files_.CreateStandardError();
    refusal_ = file_ ? "" : "geen standaard uitvoer";
    return file_ != nullptr;
  }
  return OpenFile(name);
}

bool OutputStream::OpenFile(const std::string& name) {
  Discard();
  file_ = files_.Create(name);
  if (file_) file_name_ = name;
  if (file_) picture_name_ = name;
  if (!file_) refusal_ = files_.CreationFailure();
  return file_ != nullptr;
}

std::string OutputStream::CreationFailureLine(const std::string& name) const {
  if (refusal_.empty()) return "Kan uitvoerbestand niet aanmaken: " + Printable(name) + "\n";
  return "Kan uitvoerbestand niet aanmaken: " + Printable(name) + ": " + refusal_ + "\n";
}

bool OutputStream::Belongs(const std::string& name) const {
  if (file_ && files_.SameFile(name, file_name_)) return true;
  for (const std::string& side : side_file_names_) {
    if (files_.SameFile(name, side)) return true;
  }
  return false;
}

TargetCheck OutputStream::CheckTarget(const std::string& name, FileRole role) {
  refusal_.clear();
  if (files_.StandardStream(name) != 0) {
    // The picture may go to the terminal or a pipe; a side file would be mixed into it.
    if (role == FileRole::Picture) return TargetCheck::Free;
    refusal_ = "standaard uitvoer is voor het plaatje";
    return TargetCheck::Refused;
  }
  return CheckFileTarget(name, role);
}

TargetCheck OutputStream::CheckFileTarget(const std::string& name, FileRole role, std::optional<FileKind> known) {
  refusal_.clear();
  const FileKind kind = known ? *known : files_.ExamineTarget(name);
  if (kind == FileKind::Other || kind == FileKind::Directory) {
    refusal_ = files_.CreationFailure();
    return TargetCheck::Refused;
  }
  if (role == FileRole::SideFile) {
    // A side file that replaced the picture being read, or another file of this
    // conversion, would lose it.
    if (Belongs(name)) {
      refusal_ = "al een bestand van deze omzetting";
      return TargetCheck::Refused;
    }
    if (source_ != nullptr && !source_->Name().empty() && files_.SameFile(name, source_->Name())) {
      refusal_ = "het plaatje dat gelezen wordt";
      return TargetCheck::Refused;
    }
  }
  if (kind == FileKind::Absent) return TargetCheck::Free;
  switch (policy_) {
    case ExistingFilePolicy::Replace:
      return TargetCheck::Replace;
    case ExistingFilePolicy::Refuse:
      console_.WriteError("Bestand " + Printable(name) + " bestaat al\n");
      return TargetCheck::Declined;
    case ExistingFilePolicy::Ask:
      break;
  }
  console_.Write("Bestand " + Printable(name) + " bestaat al\n");
  console_.Write("Overschrijven [J/n] ?");
  return AskOverwrite(console_) ? TargetCheck::Replace : TargetCheck::Declined;
}

std::string OutputStream::SideFileName(const std::string& name) const {
  if (!SplitFileName(name).directory.empty()) return name;
  return SplitFileName(file_name_).directory + name;
}

OutputStream::SideFile OutputStream::WriteSideFile(const std::string& name, std::string_view bytes) {
  const std::string placed = SideFileName(name);
  const TargetCheck check = CheckTarget(placed, FileRole::SideFile);
  if (check == TargetCheck::Declined) return SideFile::Declined;
  if (check == TargetCheck::Refused) return SideFile::Refused;
  std::unique_ptr<WritableFile> file = files_.Create(placed);
  if (!file) {
    refusal_ = files_.CreationFailure();
    return SideFile::Refused;
  }
  file->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  side_files_.push_back(std::move(file));
  side_file_names_.push_back(placed);
  return SideFile::Written;
}

OutputStream::SideFile OutputStream::RewriteSideFile(const std::string& name,
                                                     std::string_view bytes) {
  const std::string placed = SideFileName(name);
  for (size_t index = 0; index < side_file_names_.size(); ++index) {
    if (side_file_names_[index] != placed) continue;
    std::unique_ptr<WritableFile> file = files_.Create(placed);
    if (!file) return SideFile::Refused;
    file->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // The earlier one goes unwritten.
    side_files_[index] = std::move(file);
    return SideFile::Written;
  }
  return WriteSideFile(name, bytes);
}

void OutputStream::FlushBuffer() {
  if (file_ && count_ > 0) file_->Write(buffer_.data(), count_);
  flushed_ += count_;
  count_ = 0;
}

void OutputStream::Rewrite(uint64_t offset, const uint8_t* data, size_t size) {
  if (!file_) return;
  if (offset >= flushed_ && offset + size <= flushed_ + count_) {
    std::copy(data, data + size, buffer_.begin() + static_cast<long>(offset - flushed_));
    return;
  }
  FlushBuffer();
  file_->WriteAt(offset, data, size);
}

bool OutputStream::RewriteDigits(uint64_t offset, int value, int digits) {
  std::string number = std::to_string(value);
  if (static_cast<int>(number.size()) > digits) return false;
  number.insert(0, static_cast<size_t>(digits) - number.size(), '0');
  Rewrite(offset, reinterpret_cast<const uint8_t*>(number.data()), number.size());
  return true;
}

void OutputStream::Close() {
  if (!file_) return;
  FlushBuffer();
  // Every file complete before any is put in place: a failure leaves all the old ones.
  file_->Complete();
  for (const std::unique_ptr<WritableFile>& side : side_files_) side->Complete();
  std::vector<std::unique_ptr<WritableFile>> written;
  written.push_back(std::move(file_));
  for (std::unique_ptr<WritableFile>& side : side_files_) written.push_back(std::move(side));
  std::vector<std::string> names = side_file_names_;
  names.insert(names.begin(), file_name_);
  Discard();
  written_names_ = std::move(names);
  try {
    if (written.size() == 1) {
      // One file is put in place in one step: there is no half to leave.
      written.front()->Commit();
    } else {
      const EndingSignalsHeld held;
      for (const std::unique_ptr<WritableFile>& file : written) file->Commit();
    }
  } catch (const NameTakenMeanwhile& taken) {
    console_.WriteError("Bestand " + Printable(taken.name) + " bestaat al\n");
    throw ProgramEnd{1};
  }
  for (const std::unique_ptr<WritableFile>& file : written) {
    // Standard output is no file that appeared.
    if (!file->Target().empty()) console_.Write("Geschreven: " + Printable(file->Target()) + "\n");
  }
}

void OutputStream::Discard() {
  file_.reset();
  file_name_.clear();
  picture_name_.clear();
  side_files_.clear();
  side_file_names_.clear();
  count_ = 0;
  flushed_ = 0;
}

}  // namespace murv
