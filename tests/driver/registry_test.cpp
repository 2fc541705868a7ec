#include "picture/registry.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "driver/command_line.h"
#include "driver/destination_dialog.h"
#include "driver/source_selection.h"
#include "picture/writer.h"
#include "test_support.h"

namespace murv {
namespace {

std::string SourceFile(const std::string& path) {
  const testing::Bytes bytes = testing::ReadFile(std::string(MURV_SOURCE_DIR) + "/" + path);
  return std::string(bytes.begin(), bytes.end());
}

std::set<std::string> Keywords() {
  std::set<std::string> keywords;
  for (const DestinationChoice* choice : Destinations()) keywords.insert(choice->answer);
  return keywords;
}

TEST(Registry, EachDestinationIsFoundByItsKeywordAndItsSettings) {
  std::map<std::string, std::string> extensions;  // extension -> keyword
  for (const DestinationChoice* choice : Destinations()) {
    SCOPED_TRACE(choice->answer);
    EXPECT_EQ(FindDestination(choice->answer), choice);
    OutputSettings settings;
    ApplyDestination(*choice, settings);
    EXPECT_EQ(DestinationOf(settings), choice);
    ASSERT_NE(choice->make_writer, nullptr);
    EXPECT_NE(choice->make_writer(), nullptr);
    EXPECT_NE(std::string(choice->help), "");
    if (choice->extension[0] == '\0') continue;
    // Each extension belongs to one destination, and -o NAME.EXT chooses that one again;
    // read back, the file is of a type the destination's keyword names (screens 10 and 11
    // are one type).
    EXPECT_TRUE(extensions.emplace(choice->extension, choice->answer).second) << choice->extension;
    EXPECT_EQ(DestinationForExtension(choice->extension), choice);
    PictureInfo read_back;
    EXPECT_TRUE(ApplyTypeKeyword(TypeForExtension(choice->extension).value_or(""), read_back));
    PictureInfo named;
    EXPECT_TRUE(ApplyTypeKeyword(choice->answer, named));
    EXPECT_EQ(read_back, named);
  }
  EXPECT_EQ(Keywords().size(), Destinations().size());
}

TEST(Registry, TheDialogsQuestionNamesEveryDestinationItTakes) {
  // "MSX*S" names MSX5S, MSX12S, ...; the others stand as they are, in any case.
  std::string question = DestinationQuestion;
  for (char& character : question) character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
  for (const DestinationChoice* choice : Destinations()) {
    if (choice->batch_only) continue;
    const std::string keyword = choice->answer;
    const std::string pattern = std::regex_replace(keyword, std::regex("^MSX[0-9]+"), "MSX*");
    EXPECT_NE(question.find(pattern), std::string::npos) << keyword;
  }
}

// A section of the man page: each keyword it names, with its extensions (".SC5 .SR5"), "" for
// one without.
std::map<std::string, std::string> ManPageSection(const std::string& title) {
  const std::string page = SourceFile("doc/murv.1");
  const size_t start = page.find(".SH " + title + "\n");
  if (start == std::string::npos) return {};
  const std::string section = page.substr(start, page.find("\n.SH ", start + 1) - start);
  std::map<std::string, std::string> listed;
  const std::regex with_extension("([A-Z][A-Z0-9]+)[ \"]+\\((\\.[A-Z0-9]+( \\.[A-Z0-9]+)*)\\)");
  for (std::sregex_iterator at(section.begin(), section.end(), with_extension), end; at != end; ++at) {
    listed[(*at)[1]] = (*at)[2];
  }
  const std::regex without_extension("\n\\.B ([A-Z][A-Z0-9]+)\n");
  for (std::sregex_iterator at(section.begin(), section.end(), without_extension), end; at != end; ++at) {
    listed[(*at)[1]] = "";
  }
  return listed;
}

// The words of a list in the bash completion ("destinations", "types").
std::set<std::string> CompletionList(const std::string& name) {
  const std::string completion = SourceFile("doc/murv.bash-completion");
  std::smatch words;
  if (!std::regex_search(completion, words, std::regex(name + "=\"([^\"]*)\""))) return {};
  std::set<std::string> listed;
  const std::string list = words[1];
  const std::regex word("[A-Z0-9]+");
  for (std::sregex_iterator at(list.begin(), list.end(), word), end; at != end; ++at) listed.insert(at->str());
  return listed;
}

// ".SC5 .SR5" for "SC5 SR5".
std::string Dotted(const std::string& extensions) {
  return extensions.empty() ? "" : "." + std::regex_replace(extensions, std::regex(" "), " .");
}

TEST(Registry, HelpManPageAndCompletionNameEveryDestination) {
  const std::string help = OptionHelpText();
  std::map<std::string, std::string> registered;
  for (const DestinationChoice* choice : Destinations()) {
    std::string line = std::string("\n  ") + choice->answer;
    if (choice->extension[0] != '\0') line += std::string(" (.") + choice->extension + ")";
    EXPECT_NE(help.find(line), std::string::npos) << line;
    registered[choice->answer] = Dotted(choice->extension);
  }
  EXPECT_EQ(ManPageSection("DESTINATIONS"), registered);
  EXPECT_EQ(CompletionList("destinations"), Keywords());
}

TEST(Registry, EachSourceTypeIsFoundByItsKeywordAndExtensions) {
  std::map<std::string, std::string> extensions;  // extension -> keyword
  std::set<std::string> keywords;
  for (const SourceTypeEntry* type : SourceTypes()) {
    SCOPED_TRACE(type->keyword);
    EXPECT_TRUE(keywords.insert(type->keyword).second);
    EXPECT_EQ(FindSourceType(type->keyword), type);
    ASSERT_NE(type->reader, nullptr);
    EXPECT_NE(std::string(type->help), "");
    std::istringstream words(type->extensions);
    for (std::string extension; words >> extension;) {
      EXPECT_TRUE(extensions.emplace(extension, type->keyword).second) << extension << " twice";
      EXPECT_EQ(SourceTypeForExtension(extension), type) << extension;
    }
  }
  // A signature names a type, or the MSX files whose screen only the name tells.
  for (const Signature* signature : Signatures()) {
    const std::string type = signature->type;
    EXPECT_TRUE(keywords.count(type) == 1 || type == "BSAVE" || type == "MSXFD") << type;
  }

  const std::string help = OptionHelpText();
  std::map<std::string, std::string> registered;
  for (const SourceTypeEntry* type : SourceTypes()) {
    EXPECT_NE(help.find(std::string("\n  ") + type->keyword + " "), std::string::npos) << type->keyword;
    registered[type->keyword] = Dotted(type->extensions);
  }
  EXPECT_EQ(ManPageSection("TYPES"), registered);
  EXPECT_EQ(CompletionList("types"), keywords);
}


// The paragraph of the man page's OPTIONS that describes an option (from its ".BI \-t"
// line to the next ".TP"), and the words in upper case it names, a range such as "SC5 ...
// SC8" or "R50/R51 ... RC0/RC1" spelled out.
std::string OptionParagraph(const std::string& option) {
  const std::string page = SourceFile("doc/murv.1");
  const size_t start = page.find("\n.BI \\" + option + " \", ");
  if (start == std::string::npos) return "";
  return page.substr(start, page.find("\n.TP", start + 1) - start);
}

std::string Section(const std::string& title) {
  const std::string page = SourceFile("doc/murv.1");
  const size_t start = page.find(".SH " + title + "\n");
  return start == std::string::npos ? "" : page.substr(start, page.find("\n.SH ", start + 1) - start);
}

std::set<std::string> UpperCaseWords(const std::string& text) {
  std::set<std::string> words;
  const std::regex word("[A-Z][A-Z0-9]+");
  for (std::sregex_iterator at(text.begin(), text.end(), word), end; at != end; ++at) words.insert(at->str());
  // "SC5 ... SC8": the same letters, the last digit counted up; "R50/R51 ... RC0/RC1": the
  // pairs of every screen the MSX FILES name between them.
  const std::regex range("([A-Z][A-Z0-9]*)([0-9]) \\.\\.\\. ([A-Z][A-Z0-9]*)([0-9])");
  for (std::sregex_iterator at(text.begin(), text.end(), range), end; at != end; ++at) {
    if ((*at)[1] != (*at)[3]) continue;
    for (char digit = (*at)[2].str()[0]; digit <= (*at)[4].str()[0]; ++digit) words.insert((*at)[1].str() + digit);
  }
  if (text.find("R50/R51 ... RC0/RC1") != std::string::npos) {
    for (const char* screen : {"5", "6", "7", "8", "A", "C"}) {
      words.insert(std::string("R") + screen + "0");
      words.insert(std::string("R") + screen + "1");
    }
  }
  return words;
}

// What -o NAME.EXT chooses, "" for a usage error.
std::string DestinationOfOutputName(const std::string& name) {
  const CommandLine line = ParseCommandLine({"picture.pcx", "-o", name});
  return line.error.empty() && line.destination != nullptr ? line.destination->answer : "";
}

// The prose of -t, -d and -o lists the types, destinations and extensions again: each one
// the registry holds is named there (or, for MSX files, in their own section), and each
// extension -o names chooses the destination it is named with.
TEST(Registry, ManPageOptionsNameEveryTypeAndDestination) {
  const std::set<std::string> type_words = UpperCaseWords(OptionParagraph("-t"));
  const std::set<std::string> msx_words = UpperCaseWords(Section("MSX FILES"));
  for (const SourceTypeEntry* type : SourceTypes()) {
    EXPECT_EQ(type_words.count(type->keyword), 1u) << "-t does not name " << type->keyword;
    std::istringstream words(type->extensions);
    for (std::string extension; words >> extension;) {
      EXPECT_TRUE(type_words.count(extension) == 1 || msx_words.count(extension) == 1)
          << "neither -t nor MSX FILES names ." << extension << " (" << type->keyword << ")";
    }
  }
  const std::set<std::string> destination_words = UpperCaseWords(OptionParagraph("-d"));
  for (const DestinationChoice* choice : Destinations()) {
    EXPECT_EQ(destination_words.count(choice->answer), 1u) << "-d does not name " << choice->answer;
  }

  // "(.png PNG, .six, .sixel or .sxl SIXEL, .sc8 or .pic MSX8S, ...)"
  const std::string output = OptionParagraph("-o");
  std::set<std::string> named;
  const std::regex pair("((?:\\.[a-z0-9]+(?:,\\s+|\\s+or\\s+))*\\.[a-z0-9]+)\\s+([A-Z][A-Z0-9]+)");
  for (std::sregex_iterator at(output.begin(), output.end(), pair), end; at != end; ++at) {
    const std::string extensions = (*at)[1];
    const std::regex extension("\\.[a-z0-9]+");
    for (std::sregex_iterator one(extensions.begin(), extensions.end(), extension); one != end; ++one) {
      EXPECT_EQ(DestinationOfOutputName("OUT" + one->str()), (*at)[2].str()) << one->str();
      named.insert(one->str());
    }
  }
  // A line of prose that begins with a full stop (".cc8 MSX8C") is a request to troff, and
  // the page loses it.
  std::istringstream lines(SourceFile("doc/murv.1"));
  const std::regex request("\\.(B|BI|BR|I|IR|PP|RB|RI|SH|SS|TH|TP|br|fi|nf)( .*)?");
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(".") && !line.starts_with(".\\\"")) {
      EXPECT_TRUE(std::regex_match(line, request)) << line;
    }
  }
  for (const DestinationChoice* choice : Destinations()) {
    if (!WritesAFile(*choice)) continue;
    std::string own = std::string(".") + choice->extension;
    for (char& character : own) character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    EXPECT_EQ(named.count(own), 1u) << "-o does not name " << own << " (" << choice->answer << ")";
  }
}

}  // namespace
}  // namespace murv
