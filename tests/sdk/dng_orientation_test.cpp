/*
 * Checks dng_orientation against fixed tables. It compares TIFF codes 1 to 8 with Adobe codes,
 * composes orientations with the four step orientations through operator+ and unary minus, and
 * checks the transpose, horizontal and vertical flip flags of each TIFF code.
 */
#include "sdk/tiff/dng_orientation.h"

#include <gtest/gtest.h>

TEST(DngOrientation, TIFFCodesMapToTheSDKCodesAndBack) {
  // Index 0 is padding so the TIFF code can index the table directly; TIFF 1 maps to Adobe 0 and
  // TIFF 8 to Adobe 3.
  const uint32 adobe[9] = {0, 0, 4, 2, 6, 7, 1, 5, 3};  // by TIFF code 1..8
  for (uint32 tiff = 1; tiff <= 8; tiff++) {
    dng_orientation o;
    o.SetTIFF(tiff);
    EXPECT_EQ(o.GetAdobe(), adobe[tiff]) << tiff;
    EXPECT_EQ(o.GetTIFF(), tiff);
  }
  // Codes outside 1..8, including 0, leave the orientation invalid, yet GetTIFF still reports 1.
  for (uint32 bad : {0u, 9u, 65535u}) {
    dng_orientation o;
    o.SetTIFF(bad);
    EXPECT_FALSE(o.IsValid());
    EXPECT_EQ(o.GetTIFF(), 1u);
  }
}

// Turning and mirroring compose as the rotate and mirror commands expect.
TEST(DngOrientation, CompositionTables) {
  struct Row {
    dng_orientation step;
    uint32 result[8];
  };
  const Row rows[] = {
      {dng_orientation::Rotate90CCW(), {3, 0, 1, 2, 7, 4, 5, 6}},
      {dng_orientation::Rotate90CW(), {1, 2, 3, 0, 5, 6, 7, 4}},
      {dng_orientation::Mirror(), {4, 7, 6, 5, 0, 3, 2, 1}},
      {dng_orientation::Mirror180(), {6, 5, 4, 7, 2, 1, 0, 3}},
  };
  for (const Row& row : rows)
    for (uint32 a = 0; a < 8; a++) {
      // result[a] is the Adobe code reached from Adobe code a; for example, a = 0 by Rotate90CCW
      // gives 3, and a = 0 by Mirror gives 4.
      const dng_orientation o = dng_orientation::AdobeToDNG(a) + row.step;
      EXPECT_EQ(o.GetAdobe(), row.result[a]) << "from " << a << " by " << row.step.GetAdobe();
    }
  for (uint32 a = 0; a < 8; a++) {
    const dng_orientation o = dng_orientation::AdobeToDNG(a);
    EXPECT_EQ((o + -o).GetAdobe(), 0u) << a;
  }
}

// Transpose, then horizontal, then vertical flip reproduce each turn.
TEST(DngOrientation, Flips) {
  struct Case {
    uint32 tiff;
    bool d, h, v;
  };
  const Case cases[] = {{1, false, false, false}, {2, false, true, false}, {3, false, true, true},
                        {4, false, false, true},  {5, true, false, false}, {6, true, true, false},
                        {7, true, true, true},    {8, true, false, true}};
  for (const Case& c : cases) {
    dng_orientation o;
    o.SetTIFF(c.tiff);
    EXPECT_EQ(o.FlipD(), c.d) << c.tiff;
    EXPECT_EQ(o.FlipH(), c.h) << c.tiff;
    EXPECT_EQ(o.FlipV(), c.v) << c.tiff;
  }
}
