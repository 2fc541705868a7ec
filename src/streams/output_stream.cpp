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

void OutputStream::Open(OutputSettings& settings, const PictureInfo& picture) {
  const std::string default_name = picture.BaseName + "." + DefaultExtension(settings);
  for (;;) {
    console_.Write("Naam uitvoer bestand (ESCAPE om te stoppen) [" + default_name + "]? ");
    std::string name = ReadAnswer(console_, OnEndOfInput::ActAsEscape, 79);
    if (name == EscapeAnswer) throw ProgramEnd{0};
    console_.Write("\n");
    if (name.empty()) name = default_name;
    if (files_.CanOpen(name)) {
      console_.Write("Bestand " + name + " bestaat al\n");
      console_.Write("Overschrijven [J/n] ?");
      if (!AskOverwrite(console_)) continue;
    }
    if (!OpenNamed(name)) {
      console_.Write("Kan uitvoerbestand niet aanmaken\n");
      continue;
    }
    SplitName parts = SplitFileName(name);
    settings.OutputBaseName = parts.name;
    settings.OutputExtension = parts.extension;
    return;
  }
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
