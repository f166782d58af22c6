/*
 * Value types for integer and real (row, column) positions, with componentwise equality, addition,
 * subtraction, real scaling and rounding of a real point to the nearest integer point.
 */
#pragma once
// Integer and real points, (v, h) = (row, column).
#include "sdk/base/dng_types.h"

class dng_point {
 public:
  int32 v = 0;
  int32 h = 0;
  dng_point() = default;
  dng_point(int32 vv, int32 hh) : v(vv), h(hh) {}
  bool operator==(const dng_point& p) const { return v == p.v && h == p.h; }
  bool operator!=(const dng_point& p) const { return !(*this == p); }
};

// Plain componentwise int32 arithmetic, with no range check.
inline dng_point operator+(const dng_point& a, const dng_point& b) { return dng_point(a.v + b.v, a.h + b.h); }
inline dng_point operator-(const dng_point& a, const dng_point& b) { return dng_point(a.v - b.v, a.h - b.h); }

class dng_point_real64 {
 public:
  real64 v = 0.0;
  real64 h = 0.0;
  dng_point_real64() = default;
  dng_point_real64(real64 vv, real64 hh) : v(vv), h(hh) {}
  // Every int32 converts exactly to real64, so this direction loses nothing.
  explicit dng_point_real64(const dng_point& p) : v(p.v), h(p.h) {}
  bool operator==(const dng_point_real64& p) const { return v == p.v && h == p.h; }
  bool operator!=(const dng_point_real64& p) const { return !(*this == p); }
  dng_point Round() const;
};

inline dng_point_real64 operator+(const dng_point_real64& a, const dng_point_real64& b) {
  return dng_point_real64(a.v + b.v, a.h + b.h);
}
inline dng_point_real64 operator-(const dng_point_real64& a, const dng_point_real64& b) {
  return dng_point_real64(a.v - b.v, a.h - b.h);
}
// Only scalar-on-the-left multiplication is defined.
inline dng_point_real64 operator*(real64 s, const dng_point_real64& p) { return dng_point_real64(s * p.v, s * p.h); }

inline dng_point dng_point_real64::Round() const {
  // lround rounds halves away from zero, so (2.5, -2.5) becomes (3, -3).
  return dng_point(int32(std::lround(v)), int32(std::lround(h)));
}
