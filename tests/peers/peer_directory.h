// The working directory of a peer test: made for each test, with the source picture the
// peers and murv both read, and removed at its end.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace murv::testing {

class PeerDirectoryTest : public ::testing::Test {
 protected:
  // Makes the directory and in it src.ppm: a smooth picture of many colours with odd width,
  // so that every kind of run and the odd row length occur.
  void MakeDirectory() {
    directory_ = MakeTemporaryDirectory();
    ASSERT_EQ(Shell("convert -size 97x61 gradient:red-blue -swirl 90 src.ppm"), 0);
  }
  void TearDown() override {
    if (!directory_.empty()) RunShell("rm -rf '" + directory_ + "'");
  }
  // A command run in the directory.
  int Shell(const std::string& command, std::string* output = nullptr) {
    return RunShell("cd '" + directory_ + "' && " + command, output);
  }

  std::string directory_;
};

}  // namespace murv::testing
