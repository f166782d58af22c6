// The demosaics' edge rule at every offset they read (VNG and ACP up to 2, LMMSE up to 4, the
// median filter 1), near both edges and on the smallest rows and columns.
#include "dng/shared/border_index.h"

#include <gtest/gtest.h>

namespace {

TEST(BorderIndex, MirrorsAtDistanceOneAndTakesTheCentreFurtherOut) {
  const struct {
    int n, i, k, want;
  } cases[] = {
      {9, 4, -4, 0}, {9, 4, 4, 8}, {9, 0, 2, 2},   // inside: i + k
      {9, 0, -1, 1}, {9, 8, 1, 7},                 // distance 1 mirrored across the edge sample
      {9, 0, -2, 0}, {9, 1, -2, 1}, {9, 7, 2, 7}, {9, 8, 2, 8},
      {9, 2, -3, 2}, {9, 0, -3, 0}, {9, 6, 3, 6}, {9, 8, 3, 8},  // distance 2 or more: the centre
      {9, 3, -4, 3}, {9, 1, -4, 1}, {9, 5, 4, 5}, {9, 8, 4, 8},
      {4, 1, -3, 1}, {4, 2, 3, 2}, {4, 3, -4, 3}, {4, 0, 4, 0},  // the library's smallest side
      {2, 0, -1, 1}, {2, 1, 1, 0}, {2, 0, 2, 0}, {2, 1, -2, 1},  // two samples
      {1, 0, -1, 0}, {1, 0, 1, 0}, {1, 0, -2, 0}, {1, 0, 4, 0},  // one sample: always 0
  };
  for (const auto& c : cases)
    EXPECT_EQ(BorderIndex(c.i, c.k, c.n), c.want) << "n " << c.n << " centre " << c.i << " offset " << c.k;
}

TEST(BorderIndex, StaysInsideAndWithinTwoDependsOnlyOnThePosition) {
  // VNG pads each row once with the edge columns, so a padding column read by two centres (at
  // offsets 1 and 2) must be the same sample for both.
  for (int n = 1; n <= 12; ++n)
    for (int i = 0; i < n; ++i)
      for (int k = -4; k <= 4; ++k) {
        const int j = BorderIndex(i, k, n);
        ASSERT_GE(j, 0) << n << " " << i << " " << k;
        ASSERT_LT(j, n) << n << " " << i << " " << k;
        if (i + k >= 0 && i + k < n) {
          ASSERT_EQ(j, i + k);
        }
        if (k < -2 || k > 2) continue;
        for (int i2 = 0; i2 < n; ++i2) {
          const int k2 = i + k - i2;
          if (k2 >= -2 && k2 <= 2) {
            ASSERT_EQ(BorderIndex(i2, k2, n), j) << n << " " << i << " " << k << " " << i2;
          }
        }
      }
}

}  // namespace
