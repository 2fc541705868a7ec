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

}  // namespace
}  // namespace murv
