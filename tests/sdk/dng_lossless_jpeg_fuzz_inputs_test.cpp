// The fuzz target's seeds and every crashing input it ever found, replayed through the decoder:
// each must give a clean error or an image.
#include <gtest/gtest.h>

#include <filesystem>

#include "sdk/base/dng_errors.h"
#include "sdk/codecs/dng_lossless_jpeg_decoder.h"
#include "tests/sdk/error_code_of.h"
#include "tests/sdk/tiff_tile_walk.h"

namespace fs = std::filesystem;

TEST(LosslessJPEGFuzzInputs, ReplayCleanly) {
  // The source folder from the build: __FILE__ is relative when ccache rewrites paths.
  const fs::path fuzz = fs::path(TAV_SOURCE_DIR) / "fuzz";
  size_t files = 0;
  for (const char* sub : {"seeds/ljpeg_decoder", "regressions/ljpeg_decoder"}) {
    if (!fs::is_directory(fuzz / sub)) continue;
    for (const auto& entry : fs::directory_iterator(fuzz / sub)) {
      if (!entry.is_regular_file()) continue;
      const auto bytes = tifftest::ReadFile(entry.path().string());
      const dng_error_code e = ErrorCodeOf([&] {
        dng_lossless_jpeg_decoder d(bytes.data(), bytes.size());
        d.ReadHeader();
        if ((uint64_t)d.RowSamples() * d.Height() > (1u << 22)) return;
        std::vector<uint16_t> out((size_t)d.RowSamples() * d.Height());
        d.Decode(out.data(), d.RowSamples());
      });
      EXPECT_TRUE(e == dng_error_none || e == dng_error_bad_format) << entry.path() << ": " << e;
      ++files;
    }
  }
  EXPECT_GE(files, 5u);  // the seeds at least
}
