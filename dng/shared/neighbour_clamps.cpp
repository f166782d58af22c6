/*
 * Widens a running [low, high] range with the mosaic values of a site's direct neighbours, for the
 * demosaic to clamp its estimates. Each function only lowers low and raises high, so callers start
 * low at the clip and high at 0, and calls can accumulate. Sites within two of an edge leave the
 * range untouched, and so do green sites for two of the functions.
 */
#include "dng/shared/neighbour_clamps.h"

#include <algorithm>

namespace {
inline bool Inside(int row, int col, int height, int width) {
  // Row height - 2 and column width - 2 still have a neighbour inside on each side.
  return row >= 2 && row <= height - 2 && col >= 2 && col <= width - 2;
}
inline bool RedOrBlue(int code) { return code == 0 || code == 3; }
}  // namespace

void DoLocalization(const MosaicRows& m, int row, int col, int code, int height, int width, int& low, int& high) {
  if (!RedOrBlue(code) || !Inside(row, col, height, width)) return;
  const int32_t* mid = m.Row(row);
  const int a = mid[col - 1], b = mid[col + 1], c = m.Row(row - 1)[col], d = m.Row(row + 1)[col];
  low = std::min({low, a, b, c, d});
  high = std::max({high, a, b, c, d});
}

void DoLocalizationRedBlueTop(const MosaicRows& m, int row, int col, int code, int height, int width, int& low,
                              int& high) {
  if (!RedOrBlue(code) || !Inside(row, col, height, width)) return;
  const int a = m.Row(row - 1)[col], b = m.Row(row + 1)[col];
  low = std::min({low, a, b});
  high = std::max({high, a, b});
}

// Unlike the other two, this takes no site code, so green sites are widened too.
void DoLocalizationRedBlueSide(const MosaicRows& m, int row, int col, int height, int width, int& low, int& high) {
  if (!Inside(row, col, height, width)) return;
  const int32_t* mid = m.Row(row);
  const int a = mid[col - 1], b = mid[col + 1];
  low = std::min({low, a, b});
  high = std::max({high, a, b});
}
