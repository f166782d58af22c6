#include "sdk/stage/dng_mosaic_info.h"

#include <gtest/gtest.h>

namespace {

dng_mosaic_info Bayer(int32 srcV, int32 srcH, int32 cropV, int32 cropH) {
  dng_mosaic_info m;
  m.fCFAPatternSize = dng_point(2, 2);
  m.fCFAPattern[0][0] = 0;
  m.fCFAPattern[0][1] = 1;
  m.fCFAPattern[1][0] = 1;
  m.fCFAPattern[1][1] = 2;
  m.fColorPlanes = 3;
  m.fSrcSize = dng_point(srcV, srcH);
  m.fCroppedSize = dng_point(cropV, cropH);
  return m;
}

struct DownScaleCase {
  int32 srcV, srcH, cropV, cropH;
  uint32 minSize, prefSize;
  int32 scale;          // expected factor (both axes)
  int32 dstV, dstH;     // expected DstSize
};

TEST(DngMosaicInfo, DownScaleAndDstSizeTable) {
  const DownScaleCase cases[] = {
      // No preferred size: full size.
      {1536, 2048, 1520, 2040, 0, 0, 1, 1536, 2048},
      // Preferred size equal to the width keeps 1:1 (the viewer's 1:1 render).
      {1536, 2048, 1520, 2040, 0, 2048, 1, 1536, 2048},
      // Halfway between 1 and 2 (2040 * 3/4 = 1530): the tie goes to the larger scale.
      {1536, 2048, 1520, 2040, 0, 1530, 2, 768, 1024},
      // Just above the tie stays at 1.
      {1536, 2048, 1520, 2040, 0, 1531, 1, 1536, 2048},
      // A factor that is not a power of two.
      {2000, 3000, 2000, 3000, 0, 1000, 3, 667, 1000},
      {2000, 3000, 2000, 3000, 0, 600, 5, 400, 600},
      // 3000/5 is 55 away from 545, 3000/6 only 45.
      {2000, 3000, 2000, 3000, 0, 545, 6, 333, 500},
      // 3000/11 = 272.7 is nearer to 275 than 3000/10 or 3000/12 (both 25 away).
      {2000, 3000, 2000, 3000, 0, 275, 11, 182, 273},
      // Exact tie between consecutive scales: 1200/3 = 400, 1200/4 = 300, preferred 350 -> 4.
      {900, 1200, 900, 1200, 0, 350, 4, 225, 300},
      // DstSize rounds to nearest, one more than the binned size (1974 / 4 = 493.5 -> 494).
      {1524, 1974, 1520, 1970, 0, 493, 4, 381, 494},
      // Capped at 64.
      {4000, 6000, 4000, 6000, 0, 1, 64, 63, 94},
      // The minimum size stops the search early.
      {2000, 3000, 2000, 3000, 1000, 600, 3, 667, 1000},
      // Tiny image: each side at least 1.
      {2, 3, 2, 3, 0, 1, 3, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.srcH << "x" << c.srcV << " pref " << c.prefSize << " min " << c.minSize);
    const dng_mosaic_info m = Bayer(c.srcV, c.srcH, c.cropV, c.cropH);
    const dng_point s = m.DownScale(c.minSize, c.prefSize, 1.0);
    EXPECT_EQ(s, dng_point(c.scale, c.scale));
    EXPECT_EQ(m.DstSize(s), dng_point(c.dstV, c.dstH));
  }
}

TEST(DngMosaicInfo, NonMosaicNeverDownScales) {
  dng_mosaic_info m;
  m.fSrcSize = dng_point(1000, 1500);
  m.fCroppedSize = m.fSrcSize;
  EXPECT_FALSE(m.IsColorFilterArray());
  EXPECT_EQ(m.DownScale(0, 100, 1.0), dng_point(1, 1));
  EXPECT_EQ(m.DstSize(dng_point(1, 1)), m.fSrcSize);
}

TEST(DngMosaicInfo, MinimumColorScaleFollowsThePattern) {
  dng_mosaic_info bayer = Bayer(10, 10, 10, 10);
  EXPECT_EQ(bayer.MinimumColorScale(), 2);

  // A 3 x 3 pattern of one colour per row: a 2 x 2 window holds only two colours.
  dng_mosaic_info diag = bayer;
  diag.fCFAPatternSize = dng_point(3, 3);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) diag.fCFAPattern[r][c] = uint8(r);
  EXPECT_EQ(diag.MinimumColorScale(), 3);
  // With the longer crop side 3000, preferred 1500 would be scale 2, but 2 cannot hold
  // every colour; 3 is the first candidate and 1500 is nearer to 1000 than to 3000.
  diag.fSrcSize = diag.fCroppedSize = dng_point(2000, 3000);
  EXPECT_EQ(diag.DownScale(0, 1500, 1.0), dng_point(3, 3));
}

}  // namespace
