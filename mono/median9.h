#pragma once
// The median of nine floats by a fixed exchange network (no branches, so a loop over pixels
// can be vectorised); the same value a full sort would put in the middle.
#include <algorithm>

inline void MedianExchange(float& a, float& b) {
  const float lo = std::min(a, b), hi = std::max(a, b);
  a = lo;
  b = hi;
}

inline float Median9(float p0, float p1, float p2, float p3, float p4, float p5, float p6, float p7, float p8) {
  MedianExchange(p1, p2), MedianExchange(p4, p5), MedianExchange(p7, p8);
  MedianExchange(p0, p1), MedianExchange(p3, p4), MedianExchange(p6, p7);
  MedianExchange(p1, p2), MedianExchange(p4, p5), MedianExchange(p7, p8);
  MedianExchange(p0, p3), MedianExchange(p5, p8), MedianExchange(p4, p7);
  MedianExchange(p3, p6), MedianExchange(p1, p4), MedianExchange(p2, p5);
  MedianExchange(p4, p7), MedianExchange(p4, p2), MedianExchange(p6, p4);
  MedianExchange(p4, p2);
  return p4;
}
