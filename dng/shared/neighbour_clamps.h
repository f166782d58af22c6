#pragma once
// Neighbour clamps of the demosaics: each widens a running [low, high] with neighbours of
// (row, col) in the integer mosaic, and only for rows 2..height-2 and columns 2..width-2, where
// every neighbour taken lies inside. Where a form does not apply, low and high stay as they are.
// The mosaic is a view of integer samples: the int32 mosaic or a 16-bit plane read in place.
#include <algorithm>

#include "sdk/image/dng_plane_view.h"

namespace neighbour_clamps {
inline bool Inside(int row, int col, int height, int width) {
  // Row height - 2 and column width - 2 still have a neighbour inside on each side.
  return row >= 2 && row <= height - 2 && col >= 2 && col <= width - 2;
}
inline bool RedOrBlue(int code) { return code == 0 || code == 3; }
}  // namespace neighbour_clamps

// Left, right, up and down, at red and blue sites (codes 0 and 3).
template <typename T>
void DoLocalization(const dng_plane_view<T>& m, int row, int col, int code, int height, int width, int& low,
                    int& high) {
  if (!neighbour_clamps::RedOrBlue(code) || !neighbour_clamps::Inside(row, col, height, width)) return;
  const auto mid = m.Row(row);
  const int a = mid[col - 1], b = mid[col + 1], c = m.Row(row - 1)[col], d = m.Row(row + 1)[col];
  low = std::min({low, a, b, c, d});
  high = std::max({high, a, b, c, d});
}

// Up and down, at red and blue sites (codes 0 and 3).
template <typename T>
void DoLocalizationRedBlueTop(const dng_plane_view<T>& m, int row, int col, int code, int height, int width, int& low,
                              int& high) {
  if (!neighbour_clamps::RedOrBlue(code) || !neighbour_clamps::Inside(row, col, height, width)) return;
  const int a = m.Row(row - 1)[col], b = m.Row(row + 1)[col];
  low = std::min({low, a, b});
  high = std::max({high, a, b});
}

// Left and right, at any site.
template <typename T>
void DoLocalizationRedBlueSide(const dng_plane_view<T>& m, int row, int col, int height, int width, int& low,
                               int& high) {
  if (!neighbour_clamps::Inside(row, col, height, width)) return;
  const auto mid = m.Row(row);
  const int a = mid[col - 1], b = mid[col + 1];
  low = std::min({low, a, b});
  high = std::max({high, a, b});
}
