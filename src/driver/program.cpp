#include "driver/program.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <unordered_set>

#include "console/errors.h"
#include "console/picture_report.h"
#include "console/printable.h"
#include "driver/command_line.h"
#include "driver/context.h"
#include "driver/destination_dialog.h"
#include "driver/dispatch.h"
#include "driver/file_types.h"
#include "formats/msx/msx_source.h"
#include "platform/program_end.h"
#include "driver/source_selection.h"
#include "driver/terminal_run.h"
#include "platform/terminal_window.h"
#include "formats/colour/colour_stage.h"
#include "formats/term/term_writer.h"
#include "platform/jobs.h"
#include "screen/adapter_detection.h"
#include "screen/graphics_mode.h"
#include "streams/output_stream.h"

namespace murv {

namespace {

// The analysis starts from what the selection of the source said, and nothing else.
void ClearForAnalysis(PictureInfo& picture, PaletteTable& palette) {
  PictureInfo cleared;
  static_cast<SourceDescription&>(cleared) = static_cast<const SourceDescription&>(picture);
  picture = cleared;
  palette = PaletteTable{};
}


void TakeColourCensus(PictureInfo& picture, PaletteTable& palette) {
  int used = 0;
  int defined = 0;
  for (int colour = 0; colour < 256; ++colour) {
    PaletteEntry& entry = palette[colour];
    if (entry.Used) ++used;
    if (entry.Defined) ++defined;
    if (entry.Used && !entry.Defined) entry = UndefinedColour(picture.SourceKind, colour);
  }
  picture.UsedColours = static_cast<int16_t>(used);
  picture.DefinedColours = static_cast<int16_t>(defined);
  if (used == 0) {
    picture.CurrentColour = 1;
    palette[0] = {0, 0, 0, false, true};
    palette[1] = {255, 255, 255, false, true};
    picture.UsedColours = 2;
    picture.DefinedColours = 2;
    picture.Monochrome = true;
  }
  if (picture.UsedColours == 2 && palette[0].Used && palette[1].Used) picture.Monochrome = true;
}

// No region of a picture without pixels is valid: the dialog could never be left.
void RefusePictureWithoutPixels(Context& context, const PictureInfo& picture) {
  if (picture.Columns < 1 || picture.Rows < 1) {
    ReportError(context, ReaderFor(picture.SourceKind)->no_pixels, Severity::Fatal,
                DestinationKind::Analysis);
  }
}

// A frame beyond the first asked of a file of one picture (every reader but those of
// animations and files of pages counts one) is not there to be read.
void RefuseMissingFrame(Context& context, const PictureInfo& picture) {
  if (context.source_frame <= picture.FrameCount) return;
  ReportError(context, ErrorCode::NoSuchFrame, Severity::Fatal, DestinationKind::Analysis,
              std::to_string(context.source_frame) + " (het bestand heeft er " +
                  std::to_string(picture.FrameCount) + ")");
}

// The analysis pass: the picture's size and colours.
void AnalyseSource(Context& context, const std::string& source_name, const ReaderEntries& reader,
                   PictureInfo& picture, PaletteTable& palette, OutputSettings& settings) {
  settings.DestinationKind = DestinationKind::Analysis;
  context.input.Open(source_name);
  ClearForAnalysis(picture, palette);
  context.error_count = 0;
  context.sink.Attach(settings, nullptr);
  ScanSource(context, reader, picture, palette, settings);
  RefuseMissingFrame(context, picture);
  TakeColourCensus(picture, palette);
  context.input.Close();
}

// One conversion, on the working copies.
void Convert(Context& context, const std::string& source_name, const ReaderEntries& reader,
             const PictureInfo& picture, const PaletteTable& palette,
             const OutputSettings& settings) {
  context.input.Open(source_name);
  context.screen.rows_held = false;  // a stage of an earlier conversion that ended early may have held them
  std::unique_ptr<Writer> writer = WithColourStage(MakeWriter(settings), settings);
  if (context.batch != nullptr) {
    writer = WithGeometry(std::move(writer), settings, picture, context.batch->geometry, context.screen.setup);
  }
  OpenWriter(context, *writer, settings, picture, palette);
  DecodeSource(context, reader, picture, settings, palette);
  context.input.Close();
  FinishWriter(context, *writer, settings, palette);
}

[[noreturn]] void RunDialog(Context& context, const CommandLine& line) {
  Console& console = context.console;
  console.Write(
      "MURV toon en converteer PCX, sixel and MSX plaatjes\n"
      "V2.1\n"
      " (type MURV HELP voor meer informatie\n"
      "\n");
  DetectAdapter(context.console, context.screen);

  PictureInfo picture;
  PaletteTable palette;
  OutputSettings settings;
  const std::string source_name = SelectSource(console, line.arguments, picture, line.type);
  // Source selection always gives a kind that has a reader.
  const ReaderEntries& reader = *ReaderFor(picture.SourceKind);
  AnalyseSource(context, source_name, reader, picture, palette, settings);

  // Output loop, on working copies that no conversion changes.
  PictureInfo working_picture = picture;
  const PaletteTable working_palette = palette;
  for (;;) {
    PrintPictureReport(console, working_picture, reader);
    RefusePictureWithoutPixels(context, working_picture);
    RunDestinationDialog(console, working_picture, settings);
    Convert(context, source_name, reader, working_picture, working_palette, settings);
  }
}

// Files a batch run must not write over, even when replacing is allowed: what it wrote
// itself (two sources whose default names are the same) and its other sources.
class RunFiles {
 public:
  // Without replacing, an existing file is never written over: there is nothing to keep.
  RunFiles(FileSystem& files, const std::vector<std::string>& sources, bool replacing)
      : files_(files), replacing_(replacing) {
    for (const std::string& source : replacing ? sources : std::vector<std::string>{}) {
      if (std::optional<std::string> full = files.Locate(source)) sources_.insert(*full);
    }
  }
  // The message when `target` is one of them; "" otherwise.
  std::string Conflict(const std::string& target, const std::string& source) {
    const std::optional<std::string> full = files_.Locate(target);
    if (!full) return "";
    if (written_.count(*full) != 0) return "Bestand " + Printable(target) + " is in deze opdracht al geschreven\n";
    if (sources_.count(*full) != 0 && files_.Locate(source) != full) {
      return "Bestand " + Printable(target) + " is een ander plaatje van deze opdracht\n";
    }
    return "";
  }
  void Written(const std::string& name) {
    if (!replacing_) return;
    if (std::optional<std::string> full = files_.Locate(name)) written_.insert(*full);
  }

 private:
  FileSystem& files_;
  bool replacing_;
  std::set<std::string> sources_;
  std::set<std::string> written_;
};

// What a batch run reads a source as: the type given, else what its first bytes say, the
// extension where they cannot tell. A source that is no file to read ends here.
std::string BatchSourceType(Context& context, const CommandLine& line, const std::string& source_name) {
  Console& console = context.console;
  if (source_name == StandardInputName && !context.files.TakeStandardInput()) {
    console.WriteError("Kan standaard invoer niet lezen\n");
    throw ProgramEnd{1};
  }
  if (!context.input.OpenIfPossible(source_name)) {
    switch (context.files.Examine(source_name)) {
      case FileKind::Directory:
        console.WriteError(Printable(source_name) + " is een map, geen plaatje\n");
        throw ProgramEnd{1};
      case FileKind::Other:
        console.WriteError(Printable(source_name) + " is geen gewoon bestand (een FIFO of apparaat), geen plaatje\n");
        throw ProgramEnd{1};
      case FileKind::Absent:
      case FileKind::Regular:
        // The input stream says why it cannot be opened.
        context.input.Open(source_name);
    }
  }
  if (!line.type.empty()) {
    context.input.Close();
    return line.type;
  }
  const SourceTypeVerdict verdict =
      DecideSourceType(source_name, SourceType(source_name, ""), context.input.Head(SignatureLength));
  context.input.Close();
  if (!verdict.error.empty()) {
    console.WriteError(verdict.error + "\n");
    throw ProgramEnd{1};
  }
  if (!verdict.note.empty()) console.WriteWarning(verdict.note + "\n");
  return verdict.type;
}

// The size a picture of the whole file will be scaled to in this run, for decoders that can
// decode smaller at once; none when a region is given (it is in the file's pixels) or the
// destination is the screen.
std::function<void(int, int, int&, int&)> WantedSize(const CommandLine& line, const GeometryRequest& request) {
  const bool region_given = std::any_of(line.region.begin(), line.region.end(),
                                        [](const std::optional<int>& field) { return field.has_value(); });
  if (region_given || line.destination->kind == DestinationKind::Screen) return nullptr;
  OutputSettings settings;
  ApplyDestination(*line.destination, settings);
  const DestinationFrame frame = FrameOf(settings);
  return [frame, request](int width, int height, int& wanted_width, int& wanted_height) {
    const GeometryPlan plan = PlanGeometry(width, height, 1.0, frame, request);
    wanted_width = plan.identity ? width : plan.scaled_width;
    wanted_height = plan.identity ? height : plan.scaled_height;
  };
}

// A palette file named on the command line that the picture did not get (it keeps the
// machine's own palette): said, so that nobody looks for it.
void SayPaletteFileNotWritten(Context& context, const CommandLine& line) {
  const std::string& named = line.answers.palette_file_out.value_or("");
  if (named.empty()) return;
  const std::string named_file = SplitFileName(named).name + SplitFileName(named).extension;
  for (const std::string& written : context.output.Written()) {
    const SplitName parts = SplitFileName(written);
    if (parts.name + parts.extension == named_file) return;
  }
  context.console.WriteWarning("Geen palette file " + Printable(named) +
                               ": het plaatje houdt het palette van de MSX zelf\n");
}

// One source of a batch run, from its analysis to the files written.
void ConvertInBatch(Context& context, const CommandLine& line, const std::string& source_name,
                    RunFiles& run_files) {
  Console& console = context.console;
  PictureInfo picture;
  PaletteTable palette;
  OutputSettings settings;
  DescribeSource(source_name, BatchSourceType(context, line, source_name), picture, BaseNameLength::Whole);
  const ReaderEntries& reader = *ReaderFor(picture.SourceKind);
  // Sixel to a terminal: a picture larger than the window is fitted into it.
  GeometryRequest geometry = line.answers.geometry;
  if (line.destination->kind == DestinationKind::Sixel && line.answers.output_name == "-" && !geometry.box_given) {
    if (const std::optional<WindowPixels> window = TerminalWindowPixels()) {
      geometry.box_given = true;
      geometry.box_width = window->width;
      geometry.box_height = window->height;
      geometry.only_shrink = true;
    }
  }
  FitToSheet(line.answers, nullptr, geometry);
  context.wanted_size = WantedSize(line, geometry);
  AnalyseSource(context, source_name, reader, picture, palette, settings);

  // On the terminal's sheet the picture is all there is to see: no report beside it.
  if (line.answers.terminal_sheet != nullptr) {
    geometry = line.answers.geometry;
    FitToSheet(line.answers, &picture, geometry);
  } else {
    PrintPictureReport(console, picture, reader);
  }
  RefusePictureWithoutPixels(context, picture);
  const std::string refused = ApplyCommandLine(line, picture, settings);
  if (!refused.empty()) {
    console.WriteError(refused);
    throw ProgramEnd{2};
  }
  const bool to_file = WritesAFile(settings) && line.answers.output_name != "-";
  // This picture's answers: its own output name.
  BatchAnswers answers = line.answers;
  answers.geometry = geometry;
  answers.standard_output_name = BatchOutputName(settings, source_name, "");
  answers.shown_name = SplitFileName(source_name).name + SplitFileName(source_name).extension;
  context.batch = &answers;
  std::string target;
  if (to_file) {
    target = line.answers.output_name.empty()
                 ? BatchOutputName(settings, source_name, line.answers.output_directory)
                 : line.answers.output_name;
    answers.output_name = target;
    if (line.answers.replace_existing) {
      const std::string conflict = run_files.Conflict(target, source_name);
      if (!conflict.empty()) {
        console.WriteError(conflict);
        throw ProgramEnd{1};
      }
    }
  }
  Convert(context, source_name, reader, picture, palette, settings);
  context.batch = &line.answers;
  SayPaletteFileNotWritten(context, line);
  // The output stream names every file it put in place ("Geschreven: NAME").
  if (to_file) run_files.Written(target);
}

// The destination's part of the settings, as the command line gives it.
OutputSettings OutputSettingsFor(const CommandLine& line) {
  OutputSettings settings;
  ApplyDestination(*line.destination, settings);
  return settings;
}

// The sources less the second page of each interlaced pair whose first page came before it:
// that page is read with its partner, and says so.
std::vector<std::string> WithoutPartnerPages(Context& context, const CommandLine& line) {
  std::vector<std::string> kept;
  std::map<std::string, std::string> read_with;  // a partner page as found -> the page given
  for (const std::string& source : line.arguments) {
    // Only after an interlaced page is there a partner to look for.
    const std::optional<std::string> found = read_with.empty() ? std::nullopt : context.files.Locate(source);
    if (const auto earlier = found ? read_with.find(*found) : read_with.end(); earlier != read_with.end()) {
      context.console.Write(Printable(source) + ": gelezen met " + Printable(earlier->second) +
                            " (de andere helft van het interlace plaatje)\n");
      continue;
    }
    kept.push_back(source);
    // Only a name that ends as a page of a pair can be one.
    const std::string extension = SplitFileName(source).extension;
    if (extension.size() != 4 || !InterlacedExtension(extension.substr(1))) continue;
    PictureInfo probe;
    DescribeSource(source, SourceType(source, line.type), probe);
    if (!MsxPart(probe).MsxInterlaced) continue;
    if (const std::optional<std::string> partner = context.files.Locate(InterlacePartner(source))) {
      read_with[*partner] = source;
    }
  }
  return kept;
}

// The sources whose default name an earlier source of the run has already: two at once
// would write the same file.
std::vector<bool> TakenEarlier(const CommandLine& line) {
  const OutputSettings settings = OutputSettingsFor(line);
  if (!WritesAFile(settings) || !line.answers.output_name.empty()) {
    return std::vector<bool>(line.arguments.size(), false);
  }
  std::unordered_set<std::string> names;
  std::vector<bool> taken;
  for (const std::string& source : line.arguments) {
    taken.push_back(!names.insert(BatchOutputName(settings, source, line.answers.output_directory)).second);
  }
  return taken;
}

// Many pictures to new files in one directory: what it holds is listed once, and the name
// of each file to write is not looked up one by one.
void ExpectNewFiles(Context& context, const CommandLine& line) {
  constexpr size_t ManyFiles = 16;
  if (line.answers.replace_existing || !line.answers.output_name.empty() ||
      line.arguments.size() < ManyFiles || !WritesAFile(OutputSettingsFor(line))) {
    return;
  }
  context.files.ExpectNewFiles(line.answers.output_directory, line.arguments.size());
}

// One source of a batch run: true when it failed. A command line the dialog would refuse
// ends the run (ProgramEnd 2).
bool ConvertOneInBatch(Context& context, const CommandLine& line, const std::string& source_name,
                       RunFiles& run_files, bool name_taken) {
  bool failed = false;
  context.console.SetSubject(Printable(source_name));
  if (name_taken) {
    // Known before the picture is read, so that conversions side by side say the same.
    const std::string name = BatchOutputName(OutputSettingsFor(line), source_name, line.answers.output_directory);
    context.console.WriteError("Bestand " + Printable(name) + " is in deze opdracht al geschreven\n");
    context.console.SetSubject("");
    return true;
  }
  try {
    ConvertInBatch(context, line, source_name, run_files);
  } catch (const ProgramEnd& end) {
    // What this source left open goes; an existing file of its name stays as it was.
    LeaveGraphicsMode(context);
    context.output.Discard();
    context.input.Close();
    context.sink.Detach();
    context.batch = &line.answers;
    if (end.exit_code == 2) {
      context.input.Release();
      throw;
    }
    failed = end.exit_code != 0;
  }
  context.input.Release();
  context.console.SetSubject("");
  return failed;
}

// Several conversions at once: not for the screen, standard output or a single picture.
bool RunsSideBySide(const CommandLine& line) {
  return line.jobs != 1 && line.arguments.size() > 1 && WritesAFile(*line.destination) &&
         line.answers.output_name != "-";
}

// The batch run with -j: each process of the pool takes the next source as soon as it is
// done with one; the reports come in the order of the command line.
[[noreturn]] void RunBatchInJobs(Context& context, const CommandLine& line, RunFiles& run_files,
                                 const std::vector<bool>& taken) {
  const int jobs = line.jobs == 0 ? ProcessorCount() : line.jobs;
  context.console.Flush();
  const std::vector<int> exit_codes = RunInChildren(line.arguments.size(), jobs, [&](size_t index) {
    bool failed = false;
    try {
      failed = ConvertOneInBatch(context, line, line.arguments[index], run_files, taken[index]);
    } catch (const ProgramEnd& end) {
      context.console.Flush();
      return end.exit_code;
    }
    context.console.Flush();
    return failed ? 1 : 0;
  }, 2);
  int exit_code = 0;
  for (int code : exit_codes) exit_code = std::max(exit_code, code);
  throw ProgramEnd{exit_code};
}

[[noreturn]] void RunBatch(Context& context, const CommandLine& given) {
  Console& console = context.console;
  CommandLine line = given;
  const std::string budget_refused = ChooseBudget(line, context.environment, line.answers.budget);
  if (!budget_refused.empty()) {
    console.WriteError(UsageMessage(budget_refused));
    throw ProgramEnd{2};
  }
  const DestinationKind destination = line.destination->kind;
  line.answers.colour_effort = line.effort.value_or(line.destination->colour_effort);
  if (!line.answers.geometry.background && line.destination->keeps_transparency) {
    line.answers.transparency_for = destination;
  }
  context.batch = &line.answers;
  // The names a Linux user typed, each character as it stands.
  context.files.SetNameMatching(NameMatching::Exact);
  const std::optional<std::string>& palette_file = line.answers.source_palette_file;
  if (palette_file && !palette_file->empty() && context.files.OpenForReading(*palette_file) == nullptr) {
    console.WriteError("Kan palette file niet openen: " + Printable(*palette_file) +
                       " (--palette: default, best, - of een palette file)\n");
    throw ProgramEnd{2};
  }
  const std::string& output_directory = line.answers.output_directory;
  if (!output_directory.empty() && context.files.Examine(output_directory) != FileKind::Directory) {
    console.WriteError(UsageMessage("--output-dir: geen map: " + output_directory));
    throw ProgramEnd{2};
  }
  // Only the screen needs to know the adapter.
  if (line.destination->kind == DestinationKind::Screen) DetectAdapter(context.console, context.screen);

  if (line.destination == &TerminalDestination) PrepareTerminalRun(console, line);
  RunFiles run_files(context.files, line.arguments, line.answers.replace_existing);
  line.arguments = WithoutPartnerPages(context, line);
  context.input.KeepBetweenPasses(true);
  const std::vector<bool> taken = TakenEarlier(line);
  ExpectNewFiles(context, line);
  if (RunsSideBySide(line)) RunBatchInJobs(context, line, run_files, taken);
  // One picture at a time: its colour reduction may use a few of the processors.
  constexpr int MostReductionThreads = 4;
  context.picture_memory.workspace.AllowThreads(std::min(ProcessorCount(), MostReductionThreads));
  bool failed = false;
  for (size_t index = 0; index < line.arguments.size(); ++index) {
    failed |= ConvertOneInBatch(context, line, line.arguments[index], run_files, taken[index]);
  }
  throw ProgramEnd{failed ? 1 : 0};
}

}  // namespace

void RunProgram(Context& context, const CommandLine& line) {
  context.source_frame = line.frame;
  switch (line.mode) {
    case RunMode::OptionHelp:
      context.console.Write(OptionHelpText());
      throw ProgramEnd{0};
    case RunMode::Version:
      context.console.Write(VersionText());
      throw ProgramEnd{0};
    case RunMode::Batch:
      RunBatch(context, line);
    case RunMode::Dialog:
      break;
  }
  RunDialog(context, line);
}

void RunProgram(Context& context, const std::vector<std::string>& arguments) {
  const CommandLine line = ParseCommandLine(arguments);
  if (!line.error.empty()) {
    context.console.WriteError(UsageMessage(line.error));
    throw ProgramEnd{2};
  }
  RunProgram(context, line);
}

}  // namespace murv
