// The red and blue mix on single samples and on planes.
#include <gtest/gtest.h>

#include <vector>

#include "mono/red_blue_mix.h"

namespace {

struct MixCase {
  uint16_t g, r, b;
  // The test divides these by 20, giving weights 0 to 1.
  float red, blue;  // strengths 0..20
  int32_t black, white;
  uint16_t expected;
};

class MixFormula : public ::testing::TestWithParam<MixCase> {};

// The result is g + red * (r - g) + blue * (b - g), limited to black .. white and truncated: 1000
// + 0.5 * 400 + 0.25 * (-200) = 1150.
TEST_P(MixFormula, GreenPlusWeightedDifferencesLimitedToTheLevels) {
  const MixCase& c = GetParam();
  MixWeights w;
  w.red = c.red / 20.0f;
  w.blue = c.blue / 20.0f;
  w.black = c.black;
  w.white = c.white;
  EXPECT_EQ(MixSample(c.g, c.r, c.b, w), c.expected);
}

// Raised to black: 300 + (100 - 300) + (100 - 300) = -100, below 128.
INSTANTIATE_TEST_SUITE_P(Mono, MixFormula,
                         ::testing::Values(MixCase{1000, 1400, 800, 10, 5, 0, 16383, 1150},  // 1000 + 200 - 50
                                           MixCase{1000, 1400, 800, 20, 0, 0, 16383, 1400},  // the red plane
                                           MixCase{1000, 1400, 800, 20, 20, 0, 16383, 1200},  // R + B - g
                                           MixCase{1000, 1400, 800, 0, 0, 0, 16383, 1000},    // green alone
                                           MixCase{16000, 16383, 16383, 20, 20, 0, 16383, 16383},  // white limit
                                           MixCase{300, 100, 100, 20, 20, 128, 4095, 128},  // raised to black
                                           MixCase{1000, 1001, 1000, 10, 0, 0, 4095, 1000},  // 1000.5 truncated
                                           MixCase{65535, 65535, 65535, 20, 20, 0, 65535, 65535}));

// The sample 40000 lies far past the 8192-entry table, so the lookup must stop at its last entry;
// with hr left at zero only the red term adds, 40000 + 0.5 * 1000.
TEST(MixHighlight, ZeroStrengthAddsNothingAndATableShorterThanTheWhiteLevelIsNotOverrun) {
  std::vector<float> table(8192, 4095.0f);
  MixWeights w;
  w.red = 0.5f;
  w.white = 65535;
  w.table = table.data();
  w.tableCount = table.size();
  // The last entry 4095 divided by this scale gives 1.
  w.tableScale = 4095.0f;
  EXPECT_EQ(MixSample(40000, 41000, 40000, w), 40500);
  // t = 1 at the clamped last entry: v + 1 * 0.5 * (1000 + 0).
  w.hr = 0.5f;
  EXPECT_EQ(MixSample(40000, 41000, 40000, w), 41000);
}

// The output view shares g's storage with the first input, so each sample is read before it is
// overwritten: 100 + 0.5 * 200 + 0.25 * (-100) = 175, and 600 - 150 - 150 = 300.
TEST(MixPlanes, EverySampleOfThePlanesIsMixedInPlace) {
  const uint32 width = 3, height = 2;
  std::vector<uint16_t> g = {100, 200, 300, 400, 500, 600}, r = {300, 300, 300, 300, 300, 300},
                        b = {0, 0, 0, 0, 0, 0};
  MixWeights w;
  w.red = 0.5f;
  w.blue = 0.25f;
  w.white = 4095;
  // Rows are width samples apart, with no padding.
  auto view = [&](std::vector<uint16_t>& v) { return dng_plane_view<uint16_t>(v.data(), width, height, width); };
  auto cview = [&](std::vector<uint16_t>& v) {
    return dng_plane_view<const uint16_t>(v.data(), width, height, width);
  };
  MixRedAndBlue(cview(g), cview(r), cview(b), view(g), w);
  EXPECT_EQ(g, (std::vector<uint16_t>{175, 200, 225, 250, 275, 300}));
}

}  // namespace
