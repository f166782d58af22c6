#pragma once
// The demosaics' edge rule, written once for every interpolation that reads near the edge (the
// bicubic's colour-keeping mirror is a rule of its own).

namespace border_index_detail {
// The rare case, out of line so that the pixel loops keep a plain compare and branch (and, being
// a function of its arguments alone, still free to be hoisted out of a loop).
[[gnu::noinline, gnu::const]] inline int Outside(int i, int k, int n) {
  int m = i;
  if (k == -1) m = 1;
  if (k == 1) m = n - 2;
  return m < 0 ? 0 : (m > n - 1 ? n - 1 : m);
}
}  // namespace border_index_detail

// Index of the neighbour at offset k from centre i (inside [0, n)) in a row or column of n
// samples. Inside, i + k. Outside, a neighbour at distance 1 is mirrored across the edge sample
// (-1 reads 1, n reads n - 2) and one at distance 2 or more reads the centre's own index; rows
// and columns of one sample keep every index at 0.
inline int BorderIndex(int i, int k, int n) {
  const int j = i + k;
  if (j >= 0 && j < n) [[likely]]
    return j;
  return border_index_detail::Outside(i, k, n);
}
