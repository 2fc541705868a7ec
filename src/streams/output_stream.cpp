#include "streams/output_stream.h"

#include "console/answers.h"
#include "driver/program_end.h"

namespace murv {

std::string DefaultExtension(const OutputSettings& settings) {
  switch (settings.DestinationKind) {
    case DestinationKind::Pcx:
      return "PCX";
    case DestinationKind::Sixel:
      return "SXL";
    case DestinationKind::Msx: {
      static constexpr const char* BsaveForm[] = {"SC5", "SC6", "SC7", "PIC", "SCC", ""};
      static constexpr const char* CopyForm[] = {"CC5", "CC6", "CC7", "CC8", "", "STP"};
      const size_t mode = static_cast<size_t>(settings.MsxMode);
      if (mode > 5) return "";
      return settings.MsxCopyForm ? CopyForm[mode] : BsaveForm[mode];
    }
    default:
      return "";
  }
}

std::string DefaultOutputName(const OutputSettings& settings, const PictureInfo& picture) {
  return picture.BaseName + "." + DefaultExtension(settings);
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

bool MayWrite(FileSystem& files, Console& console, const std::string& name, ExistingFilePolicy policy) {
  if (!files.CanOpen(name)) return true;
  switch (policy) {
    case ExistingFilePolicy::Replace:
      return true;
    case ExistingFilePolicy::Refuse:
      console.WriteError("Bestand " + name + " bestaat al\n");
      return false;
    case ExistingFilePolicy::Ask:
      break;
  }
  console.Write("Bestand " + name + " bestaat al\n");
  console.Write("Overschrijven [J/n] ?");
  return AskOverwrite(console);
}

void OutputStream::Open(OutputSettings& settings, const PictureInfo& picture) {
  const std::string default_name = DefaultOutputName(settings, picture);
  for (;;) {
    console_.Write("Naam uitvoer bestand (ESCAPE om te stoppen) [" + default_name + "]? ");
    std::string name = ReadAnswer(console_, OnEndOfInput::ActAsEscape, 79);
    if (name == EscapeAnswer) throw ProgramEnd{0};
    console_.Write("\n");
    if (name.empty()) name = default_name;
    if (!MayWrite(files_, console_, name, ExistingFilePolicy::Ask)) continue;
    if (!OpenNamed(name)) {
      console_.WriteError("Kan uitvoerbestand niet aanmaken\n");
      continue;
    }
    SetOutputName(settings, name);
    return;
  }
}

void OutputStream::OpenAnswered(OutputSettings& settings, const PictureInfo& picture,
                                const std::string& name, ExistingFilePolicy policy) {
  const std::string default_name = DefaultOutputName(settings, picture);
  if (name == "-") {
    file_ = files_.CreateStandardOutput();
    count_ = 0;
    if (!file_) {
      console_.WriteError("Kan uitvoerbestand niet aanmaken\n");
      throw ProgramEnd{1};
    }
    // What refers to the picture by name (the MSX loader) names the file it would have
    // had, where the output is most likely put.
    SetOutputName(settings, default_name);
    return;
  }
  const std::string chosen = name.empty() ? default_name : name;
  if (!MayWrite(files_, console_, chosen, policy)) throw ProgramEnd{1};
  if (!OpenNamed(chosen)) {
    console_.WriteError("Kan uitvoerbestand niet aanmaken\n");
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
  file_ = files_.Create(name);
  count_ = 0;
  return file_ != nullptr;
}

void OutputStream::FlushBuffer() {
  if (file_ && count_ > 0) file_->Write(buffer_.data(), count_);
  count_ = 0;
}

void OutputStream::Close() {
  if (!file_) return;
  FlushBuffer();
  std::unique_ptr<WritableFile> file = std::move(file_);
  file->Commit();
}

}  // namespace murv
