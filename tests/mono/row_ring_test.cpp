// The row ring of the band walks: a row is there until a later row takes its slot, and reading a
// row that is gone or was never written fails instead of reading another row.
#include "mono/row_ring.h"

#include <gtest/gtest.h>

#include "sdk/base/dng_errors.h"

TEST(RowRing, HoldsTheLastRowsAndRefusesOthers) {
  RowRing ring;
  ring.Reset(3, 4);
  EXPECT_THROW(ring.Row(0), dng_exception);  // never written
  for (int r = 0; r < 5; ++r) ring.Start(r)[0] = float(r);
  for (int r = 2; r < 5; ++r) EXPECT_EQ(ring.Row(r)[0], float(r));
  EXPECT_THROW(ring.Row(1), dng_exception);  // its slot holds row 4 now
  EXPECT_THROW(ring.Row(5), dng_exception);  // not yet written
}
