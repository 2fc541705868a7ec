#include "driver/run_questions.h"

#include "console/answers.h"
#include "console/printable.h"
#include "driver/context.h"
#include "formats/msx/msx_colour_map.h"
#include "platform/program_end.h"

namespace murv {

namespace {

constexpr size_t MaximumNameLength = 79;  // the longest file name an answer may give

// The palette file written under `name` with nobody to ask again: a file that may not or
// cannot be written ends the source. False for no name.
bool WritePaletteFileAnswered(Context& context, const std::string& name, std::string_view contents,
                              std::string& written_name) {
  if (name.empty()) return false;
  const OutputStream::SideFile result = context.output.WriteSideFile(name, contents);
  if (result == OutputStream::SideFile::Refused) {
    context.console.WriteError(context.output.CreationFailureLine(context.output.SideFileName(name)));
  }
  if (result != OutputStream::SideFile::Written) throw ProgramEnd{1};
  written_name = name;
  return true;
}

// A palette file a batch run reads: the one named, none, or the proposed one when it is
// there. A named one that cannot be opened ends the source.
OpenedPaletteFile AnsweredPaletteFile(Context& context, const std::string& proposed) {
  const std::optional<std::string>& answer = context.batch->source_palette_file;
  if (!answer) return {context.files.OpenForReading(proposed), proposed};
  if (answer->empty()) return {};
  std::unique_ptr<ReadableFile> file = context.files.OpenForReading(*answer);
  if (!file) {
    context.console.WriteError("Kan palette file niet openen: " + *answer + "\n");
    throw ProgramEnd{1};
  }
  return {std::move(file), *answer};
}

}  // namespace

bool DialogQuestions::ReadWithoutMsxHeader() {
  context_.console.Write("Is dit wel een MSX-plaatje [J/n] ");
  const std::string answer = ReadAnswer(context_.console);
  return answer.empty() || answer[0] != 'N';
}

// A name as every other question takes it, or the proposed one. A name that cannot be
// opened says so before the question comes again; Escape opens none.
OpenedPaletteFile DialogQuestions::SourcePaletteFile(const std::string& proposed,
                                                     bool own_palette_stands_in) {
  Console& console = context_.console;
  for (;;) {
    console.Write("Naam palette file (ESCAPE voor geen) [" + Printable(proposed) + "]? ");
    std::string name = ReadAnswer(console, OnEndOfInput::ActAsEscape, MaximumNameLength);
    if (name == EscapeAnswer) return {};
    const bool took_proposed = name.empty();
    if (took_proposed) name = proposed;
    if (std::unique_ptr<ReadableFile> file = context_.files.OpenForReading(name)) return {std::move(file), name};
    // The picture's own palette stands in for a palette file that is not there.
    if (took_proposed && own_palette_stands_in) return {};
    console.Write("Kan palette file niet openen: " + Printable(name) + "\n");
  }
}

// The dialog asks for none.
OpenedPaletteFile DialogQuestions::Screen6PaletteFile(const std::string& /*proposed*/,
                                                      bool /*proposed_found*/) {
  return {};
}

int DialogQuestions::DigitizeLevel() {
  int level = StartingDigitizeLevel;
  for (;;) {
    context_.console.Write("Digitize level (0 - 255) [" + std::to_string(level) + "]? ");
    const int answer = AskNumber(context_.console, static_cast<int16_t>(level));
    if (DigitizeLevelValid(answer)) return answer;
  }
}

std::string DialogQuestions::SideFileName(const std::string& proposed, const std::string& /*extension*/) {
  return proposed;
}

bool DialogQuestions::WritePaletteFile(const std::string& proposed, std::string_view contents,
                                       bool ask, std::string& written_name) {
  if (!ask) return WritePaletteFileAnswered(context_, proposed, contents, written_name);
  Console& console = context_.console;
  for (;;) {
    console.Write("Naam palette file (ESCAPE voor geen) [" + Printable(proposed) + "]? ");
    std::string name = ReadAnswer(console, OnEndOfInput::ActAsEscape, MaximumNameLength);
    console.Write("\n");
    if (name == EscapeAnswer) return false;
    if (name.empty()) name = proposed;
    // The file goes beside the picture; the loader names it as answered.
    if (context_.output.WriteSideFile(name, contents) == OutputStream::SideFile::Written) {
      written_name = name;
      return true;
    }
  }
}

// The dialog leaves out a side file it cannot write, as it always has.
void DialogQuestions::SideFileNotWritten(const std::string& /*message*/) {}

bool BatchQuestions::ReadWithoutMsxHeader() {
  return context_.batch->read_without_msx_header;
}

OpenedPaletteFile BatchQuestions::SourcePaletteFile(const std::string& proposed,
                                                    bool /*own_palette_stands_in*/) {
  return AnsweredPaletteFile(context_, proposed);
}

// Its palette file (a .pl6 as the chosen palette is written, or one the command line
// names) gives screen 6 its four registers.
OpenedPaletteFile BatchQuestions::Screen6PaletteFile(const std::string& proposed, bool proposed_found) {
  if (!context_.batch->source_palette_file && !proposed_found) return {};
  return AnsweredPaletteFile(context_, proposed);
}

int BatchQuestions::PaletteBank() {
  return context_.batch->palette_bank;
}

std::optional<std::string> BatchQuestions::NamedPaletteFile() {
  return context_.batch->source_palette_file;
}

int BatchQuestions::DigitizeLevel() {
  return context_.batch->digitize_level;
}

// The picture file's base name and this extension in the case of the picture file's own,
// without a directory: it goes beside the picture, and the loader names it so.
std::string BatchQuestions::SideFileName(const std::string& /*proposed*/, const std::string& extension) {
  const SplitName parts = SplitFileName(context_.output.NameBeside(extension));
  return parts.name + parts.extension;
}

bool BatchQuestions::WritePaletteFile(const std::string& proposed, std::string_view contents,
                                      bool /*ask*/, std::string& written_name) {
  return WritePaletteFileAnswered(context_, context_.batch->palette_file_out.value_or(proposed), contents,
                                  written_name);
}

// A batch run fails the picture with it, so that the exit code tells.
void BatchQuestions::SideFileNotWritten(const std::string& message) {
  if (!message.empty()) context_.console.WriteError(message);
  throw ProgramEnd{1};
}

DestinationKind BatchQuestions::TransparencyKeptFor() { return context_.batch->transparency_for; }

bool BatchQuestions::BackgroundGiven() { return context_.batch->geometry.background.has_value(); }

ColourEffort BatchQuestions::PaletteCare() { return context_.batch->colour_effort; }

}  // namespace murv
