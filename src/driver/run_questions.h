// The two answerers of the questions a conversion may ask: the dialog, which asks the user
// on the console, and a batch run, which takes the command line's answers and asks
// nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "formats/questions.h"

namespace murv {

struct Context;

class DialogQuestions final : public Questions {
 public:
  explicit DialogQuestions(Context& context) : context_(context) {}

  bool ReadWithoutMsxHeader() override;
  OpenedPaletteFile SourcePaletteFile(const std::string& proposed, bool own_palette_stands_in) override;
  OpenedPaletteFile Screen6PaletteFile(const std::string& proposed, bool proposed_found) override;
  int PaletteBank() override { return 0; }
  bool NamesReasons() override { return false; }
  std::optional<std::string> NamedPaletteFile() override { return std::nullopt; }
  int DigitizeLevel() override;
  std::string SideFileName(const std::string& proposed, const std::string& extension) override;
  bool WritePaletteFile(const std::string& proposed, std::string_view contents, bool ask,
                        std::string& written_name) override;
  void SideFileNotWritten(const std::string& message) override;

 private:
  Context& context_;
};

// Reads the answers of the context's batch run (Context::batch).
class BatchQuestions final : public Questions {
 public:
  explicit BatchQuestions(Context& context) : context_(context) {}

  bool ReadWithoutMsxHeader() override;
  OpenedPaletteFile SourcePaletteFile(const std::string& proposed, bool own_palette_stands_in) override;
  OpenedPaletteFile Screen6PaletteFile(const std::string& proposed, bool proposed_found) override;
  int PaletteBank() override;
  bool NamesReasons() override { return true; }
  std::optional<std::string> NamedPaletteFile() override;
  int DigitizeLevel() override;
  std::string SideFileName(const std::string& proposed, const std::string& extension) override;
  bool WritePaletteFile(const std::string& proposed, std::string_view contents, bool ask,
                        std::string& written_name) override;
  void SideFileNotWritten(const std::string& message) override;
  DestinationKind TransparencyKeptFor() override;
  bool BackgroundGiven() override;
  ColourEffort PaletteCare() override;

 private:
  Context& context_;
};

}  // namespace murv
