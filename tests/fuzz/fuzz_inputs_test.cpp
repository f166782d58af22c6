// Every fuzz target's kept seeds and crashing inputs (fuzz/seeds/NAME, fuzz/regressions/NAME),
// replayed through the target's body in a normal build: each must end cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "fuzz/targets.h"

namespace fs = std::filesystem;

namespace {

const fs::path& FuzzDir() {
  static const fs::path dir = fs::path(TAV_SOURCE_DIR) / "fuzz";
  return dir;
}

TEST(FuzzInputs, EveryFolderNamesATarget) {
  std::set<std::string> names;
  for (const tavfuzz::Target& t : tavfuzz::Targets()) names.insert(t.name);
  for (const char* kind : {"seeds", "regressions"}) {
    ASSERT_TRUE(fs::is_directory(FuzzDir() / kind)) << FuzzDir() / kind;
    for (const auto& entry : fs::directory_iterator(FuzzDir() / kind)) {
      if (entry.is_directory()) {
        EXPECT_TRUE(names.count(entry.path().filename().string())) << entry.path();
      }
    }
  }
  // Each body has its executable's source, and the other way round.
  std::set<std::string> sources;
  for (const auto& entry : fs::directory_iterator(FuzzDir() / "targets")) sources.insert(entry.path().stem().string());
  EXPECT_EQ(sources, names);
}

TEST(FuzzInputs, KeptInputsReplayCleanly) {
  tavfuzz::SilenceMessageBoxes();
  size_t replayed = 0;
  for (const tavfuzz::Target& t : tavfuzz::Targets()) {
    for (const char* kind : {"seeds", "regressions"}) {
      const fs::path dir = FuzzDir() / kind / t.name;
      if (!fs::is_directory(dir)) continue;
      for (const auto& entry : fs::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        SCOPED_TRACE(entry.path().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        tavfuzz::SilenceMessageBoxes();
        int result = -1;
        EXPECT_NO_THROW(result = t.run(bytes.data(), bytes.size()));
        EXPECT_EQ(result, 0);
        ++replayed;
      }
    }
  }
  EXPECT_GE(replayed, 5u);  // the lossless JPEG seeds at least
}

}  // namespace
