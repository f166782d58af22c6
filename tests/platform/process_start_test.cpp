#include "platform/core/process_start.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/common/testdata.h"

namespace fs = std::filesystem;

namespace {
// A cap that a loaded machine never reaches; the file normally appears in milliseconds.
bool AppearsWithin30s(const std::string& path) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}
}  // namespace

TEST(StartProcess, ArgumentsArriveLiterallyWithoutAShell) {
  const std::string dir = tavtest::MakeTempDir("spawn");
  // A shell would split this name, run the part after ';' and expand '$HOME'.
  const std::string name = dir + "/a b;echo \"q\" 'x' $HOME `id`.dng";
  ASSERT_TRUE(tav::StartProcess("/usr/bin/touch", {name, dir + "/second"}));
  EXPECT_TRUE(AppearsWithin30s(name));
  EXPECT_TRUE(AppearsWithin30s(dir + "/second"));
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 2);
}

TEST(StartProcess, RefusesRelativeAndMissingPrograms) {
  EXPECT_FALSE(tav::StartProcess("touch", {"/tmp/x"}));  // no search path
  EXPECT_FALSE(tav::StartProcess("", {}));
  EXPECT_FALSE(tav::StartProcess("/nonexistent/program", {}));
  EXPECT_FALSE(tav::StartProcess("/etc/hostname", {}));  // not executable
}
