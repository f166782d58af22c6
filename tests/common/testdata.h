#pragma once
// Locating the sample files beside the repository, and the built tools.
#include <gtest/gtest.h>
#include <string>

namespace tavtest {

// Folder of the real sample files (../shared/testdata, or $TAVROLIN_TESTDATA).
std::string TestDataDir();
// Full path of a sample below that folder.
std::string TestDataPath(const std::string& relative);
// True when the sample exists.
bool HaveTestData(const std::string& relative);
// Folder of build/bin (tools such as dngtool), or $TAVROLIN_BIN.
std::string BinDir();
// True under CI=true, where the samples must be present.
bool RunningInCI();
// A fresh, empty temporary folder removed at process exit.
std::string MakeTempDir(const std::string& tag);
// The whole file as bytes; empty when it cannot be read.
std::string FileText(const std::string& path);
// A figure of this process's /proc status in kilobytes ("VmHWM:", "VmRSS:"), -1 when absent.
long StatusKb(const char* key);

}  // namespace tavtest

// Skips the test when the sample is missing; fails instead under CI=true.
#define TAV_REQUIRE_SAMPLE(relative)                                              \
  do {                                                                            \
    if (!::tavtest::HaveTestData(relative)) {                                     \
      if (::tavtest::RunningInCI()) {                                             \
        FAIL() << "sample missing under CI: " << ::tavtest::TestDataPath(relative); \
      } else {                                                                    \
        GTEST_SKIP() << "sample missing: " << ::tavtest::TestDataPath(relative);  \
      }                                                                           \
    }                                                                             \
  } while (0)
