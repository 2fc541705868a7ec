// Pictures one pixel wide or one pixel high convert to every destination.
#include <gtest/gtest.h>

#include <string>

#include "../pcx_fixtures.h"
#include "../test_support.h"

namespace murv::testing {
namespace {

TEST(ThinPictures, OneColumnAndOneRowConvertToEveryDestination) {
  struct Source {
    const char* name;
    int width, height;
    const char* region;
  };
  const Source sources[] = {{"TALL.PCX", 1, 5, "1\n1\n1\n5\n"}, {"WIDE.PCX", 5, 1, "1\n5\n1\n1\n"}};
  struct Destination {
    const char* answer;
    const char* before_name;  // the sixel options; the screen takes no name
    const char* after_name;   // the palette file question, the stamp's digitize level
  };
  const Destination destinations[] = {
      {"SCHERM", nullptr, ""},   {"SIXEL", "\n\n\n", ""}, {"PCX", "", ""},
      {"MSX5S", "", "\x1b"},     {"MSX6S", "", ""},       {"MSX7S", "", "\x1b"},
      {"MSX8S", "", ""},         {"MSX12S", "", ""},      {"MSX5C", "", "\x1b"},
      {"MSX6C", "", ""},         {"MSX7C", "", "\x1b"},   {"MSX8C", "", ""},
      {"STP", "", "\n"},
  };
  for (const Source& source : sources) {
    const std::string directory = MakeTemporaryDirectory();
    // Three grey colours, so that no inverse question comes.
    WriteFile(directory + "/" + source.name,
              EightBitPcx(source.width, source.height, {1, 2, 3, 1, 2}).Bytes());
    for (const Destination& destination : destinations) {
      SCOPED_TRACE(std::string(source.name) + " to " + destination.answer);
      std::remove((directory + "/OUT.X").c_str());
      std::string keys = std::string(destination.answer) + "\n" + source.region;
      if (destination.before_name != nullptr) keys += std::string(destination.before_name) + "OUT.X\n";
      keys += std::string(destination.after_name) + "EINDE\n";
      const BinaryRun run = RunMurv(directory, {source.name}, keys);
      EXPECT_EQ(run.exit_code, 0) << run.stdout_text;
      EXPECT_EQ(run.stdout_text.find("Onjuiste kolom/rij"), std::string::npos) << run.stdout_text;
      if (destination.before_name == nullptr) continue;
      const Bytes written = ReadFile(directory + "/OUT.X");
      ASSERT_FALSE(written.empty());
      if (std::string(destination.answer) == "PCX") {
        EXPECT_EQ(written[8] | written[9] << 8, source.width - 1);
        EXPECT_EQ(written[10] | written[11] << 8, source.height - 1);
      }
    }
  }
}

}  // namespace
}  // namespace murv::testing
