// Inputs the fuzz target once crashed on (tests/sdk/fuzz-regressions/): each must now end in a
// DNG error or a result.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "sdk/base/dng_errors.h"
#include "tests/sdk/dng_sample_reader.h"

namespace {

TEST(DngFuzzRegressions, EveryKeptInputFailsCleanly) {
  const std::filesystem::path dir = std::filesystem::path(__FILE__).parent_path() / "fuzz-regressions";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no regression inputs at " << dir;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().filename() == "README.md") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8> bytes((std::istreambuf_iterator<char>(in)), {});
    try {
      dng_stream stream(bytes.data(), bytes.size());
      tavtest::SampleRead read;
      tavtest::ReadDNG(stream, read);
    } catch (const dng_exception&) {
    } catch (...) {
      ADD_FAILURE() << entry.path() << ": not a DNG error";
    }
  }
}

}  // namespace
