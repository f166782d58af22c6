/*
 * Pins down the render divisor: by long edge in bands (under 5400 whole, then 2, 4, 8 and 16, back
 * to 1 from 15000), and by size code, where 30 follows the long edge and unknown codes give 1.
 */
#include "dng/render_divisor.h"

#include <gtest/gtest.h>

TEST(RenderDivisor, LongEdgeBoundaries) {
  const std::pair<int, int> cases[] = {{0, 1},     {5399, 1},  {5400, 2},   {6000, 2},  {6499, 2},
                                       {6500, 4},  {7999, 4},  {8000, 8},   {11999, 8}, {12000, 16},
                                       {14999, 16}, {15000, 1}, {100000, 1}};
  for (auto [edge, div] : cases) EXPECT_EQ(GetDivOnLongEdge(edge), div) << edge;
}

TEST(RenderDivisor, SizeCodes) {
  const struct {
    int code, edge, div;
  } cases[] = {{0, 6000, 32}, {1, 6000, 16}, {2, 6000, 8},   {5, 6000, 4},  {10, 6000, 2},
               {15, 6000, 1}, {30, 6000, 2}, {30, 15000, 1}, {30, 9000, 8}, {7, 6000, 1}, {-1, 6000, 1}};
  for (const auto& c : cases) EXPECT_EQ(DivisorForSizeCode(c.code, c.edge), c.div) << c.code << "/" << c.edge;
}
