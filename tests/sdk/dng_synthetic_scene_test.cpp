// The synthetic scene behind fixtures and dngtool synth.
#include <gtest/gtest.h>

#include <vector>

#include "sdk/writer/dng_synthetic_scene.h"

namespace {

// Mean of one CFA site (sy, sx of the 2x2 repeat) inside a box of the frame given in fractions.
double SiteMean(const std::vector<uint16>& m, uint32 w, double u0, double v0, double u1, double v1, uint32 h,
                uint32 sy, uint32 sx) {
  double sum = 0;
  uint32 n = 0;
  for (uint32 y = (uint32)(v0 * h); y < (uint32)(v1 * h); y++)
    for (uint32 x = (uint32)(u0 * w); x < (uint32)(u1 * w); x++)
      if ((y & 1) == sy && (x & 1) == sx) {
        sum += m[(size_t)y * w + x];
        n++;
      }
  return n ? sum / n : 0;
}

}  // namespace

TEST(DngSyntheticScene, MosaicFollowsTheColourFilterPattern) {
  const uint32 w = 600, h = 400;
  // The chart's red patch is row 2, column 2 (centre near u 0.27, v 0.39); its blue patch is column 0.
  struct Case {
    uint8 cfa[4];
    uint32 redY, redX, blueY, blueX;
  } cases[] = {{{0, 1, 1, 2}, 0, 0, 1, 1}, {{2, 1, 1, 0}, 1, 1, 0, 0}, {{1, 0, 2, 1}, 0, 1, 1, 0}, {{1, 2, 0, 1}, 1, 0, 0, 1}};
  for (const Case& c : cases) {
    dng_synthetic_camera cam;
    for (int i = 0; i < 4; i++) cam.fCFA[i] = c.cfa[i];
    cam.fBlack = 256;
    cam.fWhite = 4095;
    std::vector<uint16> m((size_t)w * h);
    SyntheticMosaic(cam, w, h, m.data(), w, 3);
    const double redOnRed = SiteMean(m, w, 0.25, 0.36, 0.29, 0.42, h, c.redY, c.redX);
    const double blueOnRed = SiteMean(m, w, 0.25, 0.36, 0.29, 0.42, h, c.blueY, c.blueX);
    const double blueOnBlue = SiteMean(m, w, 0.06, 0.36, 0.10, 0.42, h, c.blueY, c.blueX);
    const double redOnBlue = SiteMean(m, w, 0.06, 0.36, 0.10, 0.42, h, c.redY, c.redX);
    EXPECT_GT(redOnRed - 256, 2.0 * (blueOnRed - 256)) << "pattern " << int(c.cfa[0]) << int(c.cfa[1]) << int(c.cfa[2]) << int(c.cfa[3]);
    EXPECT_GT(blueOnBlue - 256, 2.0 * (redOnBlue - 256));
    for (uint16 s : m) ASSERT_LE(s, 4095);
  }
}

TEST(DngSyntheticScene, BandsGiveTheSameFrameOnAnyThreadCountAndWhiteReachesTheExposure) {
  const uint32 w = 333, h = 257;  // odd sizes: bands of unequal heights
  dng_synthetic_camera cam;
  std::vector<uint16> one((size_t)w * h), many((size_t)w * h, 0xFFFF);
  SyntheticMosaic(cam, w, h, one.data(), w, 1);
  SyntheticMosaic(cam, w, h, many.data(), w, 7);
  EXPECT_EQ(one, many);

  // The white patch (row 3, column 0) in green: near 0.85 x 16383 x its reflectance.
  cam.fNoise = false;
  cam.fChannels = 1;
  SyntheticMosaic(cam, w, h, one.data(), w, 2);
  const double white = SiteMean(one, w, 0.05, 0.52, 0.10, 0.57, h, 0, 0);
  EXPECT_NEAR(white / (0.85 * 16383), 0.9, 0.05);
}

TEST(DngSyntheticScene, PreviewShowsTheChartInSRGB) {
  const uint32 w = 320, h = 240;
  std::vector<uint8> p = SyntheticPreviewRGB(w, h);
  ASSERT_EQ(p.size(), (size_t)w * h * 3);
  // Centre of the chart's red patch.
  const uint8* red = &p[((size_t)(0.39 * h) * w + (size_t)(0.27 * w)) * 3];
  EXPECT_NEAR(red[0], 175, 2);
  EXPECT_NEAR(red[1], 54, 2);
  EXPECT_NEAR(red[2], 60, 2);
}
