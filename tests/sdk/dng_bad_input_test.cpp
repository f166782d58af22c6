// Cut and flipped copies of real samples, made at test time: reading them gives a DNG error or a
// valid result, never a crash or another exception (run this under the address sanitizer).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "sdk/base/dng_errors.h"
#include "tests/common/testdata.h"
#include "tests/sdk/dng_sample_reader.h"

namespace {

std::vector<uint8> LoadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8>(std::istreambuf_iterator<char>(in), {});
}

// 0: read, -1: not a valid DNG, else the DNG error; anything else fails the test.
int Outcome(const std::vector<uint8>& bytes) {
  try {
    dng_stream stream(bytes.data(), bytes.size());
    tavtest::SampleRead read;
    tavtest::ReadDNG(stream, read);
    return read.valid ? 0 : -1;
  } catch (const dng_exception& e) {
    return e.ErrorCode();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "non-DNG exception: " << e.what();
  } catch (...) {
    ADD_FAILURE() << "unknown exception";
  }
  return -2;
}

const char* const kSamples[] = {
    "dng/pentax-k-1-cfa-uncompressed-orientation8.dng",
    "dng/canon-eos6d-acr-lossy-linearraw.dng",
    "dng/leica-q2-mono-linearraw-ljpeg-tiled.dng",
    "dng/canon-eos550d-cfa-ljpeg1-strips-14bit.dng",
};

TEST(DngBadInput, CutFilesGiveCleanErrors) {
  for (const char* name : kSamples) {
    TAV_REQUIRE_SAMPLE(name);
    const std::vector<uint8> whole = LoadFile(tavtest::TestDataPath(name));
    ASSERT_GT(whole.size(), 1000u);
    // Cuts inside the header and directories, or through the pixel data, must fail; a cut of the
    // last byte may leave everything the reader needs.
    for (size_t cut : {size_t(0), size_t(7), size_t(8), size_t(200), size_t(3000), whole.size() / 2}) {
      const std::vector<uint8> part(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
      EXPECT_NE(Outcome(part), 0) << name << " cut at " << cut << " was read as whole";
    }
    (void)Outcome(std::vector<uint8>(whole.begin(), whole.end() - 1));
  }
}

TEST(DngBadInput, FlippedBytesNeverCrash) {
  std::mt19937 rng(1234);
  for (const char* name : kSamples) {
    TAV_REQUIRE_SAMPLE(name);
    const std::vector<uint8> whole = LoadFile(tavtest::TestDataPath(name));
    const size_t head = std::min<size_t>(whole.size(), 4096);
    for (int round = 0; round < 40; ++round) {
      std::vector<uint8> bytes = whole;
      // Most rounds hit the directories and tag values; some hit the pixel data.
      const size_t span = round % 4 == 3 ? bytes.size() : head;
      const int flips = 1 + int(rng() % 6);
      for (int i = 0; i < flips; ++i) bytes[rng() % span] ^= uint8(1u << (rng() % 8));
      (void)Outcome(bytes);
    }
  }
}

}  // namespace
