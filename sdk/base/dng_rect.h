/*
 * Integer and real rectangles with half-open edges, so a rectangle with t == b or l == r holds no
 * pixel. Intersection and union treat empty operands and results specially, so no inverted
 * rectangle comes out of them. Widths and heights come back unsigned, and adding or subtracting a
 * point moves all four edges.
 */
#pragma once
// Rectangles as (top, left, bottom, right), bottom and right exclusive.
#include <algorithm>

#include "sdk/base/dng_point.h"

class dng_rect {
 public:
  int32 t = 0;
  int32 l = 0;
  int32 b = 0;
  int32 r = 0;

  dng_rect() = default;
  dng_rect(int32 tt, int32 ll, int32 bb, int32 rr) : t(tt), l(ll), b(bb), r(rr) {}
  // A rectangle at the origin of the given size (rows, columns).
  dng_rect(uint32 h, uint32 w) : b(int32(h)), r(int32(w)) {}
  explicit dng_rect(const dng_point& size) : b(size.v), r(size.h) {}

  void Clear() { *this = dng_rect(); }
  // Inverted rectangles also count as empty, for example (5, 0, 2, 10).
  bool IsEmpty() const { return t >= b || l >= r; }
  bool NotEmpty() const { return !IsEmpty(); }
  // Unlike IsEmpty, this is true only for the default rectangle: (3, 3, 3, 3) is empty but not
  // zero.
  bool IsZero() const { return t == 0 && l == 0 && b == 0 && r == 0; }

  // Width and height, 0 when inverted; computed in 64 bits so extreme corners do not wrap.
  uint32 W() const { return r > l ? uint32(int64(r) - int64(l)) : 0; }
  uint32 H() const { return b > t ? uint32(int64(b) - int64(t)) : 0; }
  // The product is taken in 64 bits, so 65536 by 65536 gives 4294967296 rather than wrapping.
  uint64 Area() const { return uint64(W()) * H(); }

  dng_point TL() const { return dng_point(t, l); }
  dng_point TR() const { return dng_point(t, r); }
  dng_point BL() const { return dng_point(b, l); }
  dng_point BR() const { return dng_point(b, r); }
  dng_point Size() const { return dng_point(int32(H()), int32(W())); }

  bool Contains(const dng_point& p) const { return p.v >= t && p.v < b && p.h >= l && p.h < r; }
  // An empty rectangle counts as inside any rectangle, even an empty one.
  bool Contains(const dng_rect& o) const { return o.IsEmpty() || (o.t >= t && o.l >= l && o.b <= b && o.r <= r); }

  bool operator==(const dng_rect& o) const { return t == o.t && l == o.l && b == o.b && r == o.r; }
  bool operator!=(const dng_rect& o) const { return !(*this == o); }

  dng_rect& operator+=(const dng_point& p) {
    t += p.v; b += p.v; l += p.h; r += p.h;
    return *this;
  }
  dng_rect& operator-=(const dng_point& p) {
    t -= p.v; b -= p.v; l -= p.h; r -= p.h;
    return *this;
  }
};

// Intersection; an empty result is the zero rectangle.
inline dng_rect operator&(const dng_rect& a, const dng_rect& b) {
  // For example, (0, 0, 10, 10) & (5, 5, 20, 20) is (5, 5, 10, 10); disjoint rectangles give an
  // inverted box, which is replaced by zero.
  dng_rect x(std::max(a.t, b.t), std::max(a.l, b.l), std::min(a.b, b.b), std::min(a.r, b.r));
  return x.IsEmpty() ? dng_rect() : x;
}

// Smallest rectangle holding both; an empty operand is ignored.
inline dng_rect operator|(const dng_rect& a, const dng_rect& b) {
  if (a.IsEmpty()) return b;
  if (b.IsEmpty()) return a;
  // For example, (0, 0, 2, 2) | (5, 5, 6, 6) is (0, 0, 6, 6), which also covers the cells between
  // them.
  return dng_rect(std::min(a.t, b.t), std::min(a.l, b.l), std::max(a.b, b.b), std::max(a.r, b.r));
}

inline dng_rect operator+(dng_rect a, const dng_point& p) { return a += p; }
inline dng_rect operator-(dng_rect a, const dng_point& p) { return a -= p; }

class dng_rect_real64 {
 public:
  real64 t = 0, l = 0, b = 0, r = 0;
  dng_rect_real64() = default;
  dng_rect_real64(real64 tt, real64 ll, real64 bb, real64 rr) : t(tt), l(ll), b(bb), r(rr) {}
  explicit dng_rect_real64(const dng_rect& x) : t(x.t), l(x.l), b(x.b), r(x.r) {}
  // Negative spans clamp to 0.
  real64 W() const { return std::max(0.0, r - l); }
  real64 H() const { return std::max(0.0, b - t); }
  dng_point_real64 TL() const { return dng_point_real64(t, l); }
  dng_point_real64 Size() const { return dng_point_real64(H(), W()); }
  bool IsEmpty() const { return t >= b || l >= r; }
  // Each edge rounds on its own, so the rounded width can differ from the real width: l 0.5 and r
  // 1.4 give a real width of 0.9 but a rounded width of 0.
  dng_rect Round() const {
    return dng_rect(int32(std::lround(t)), int32(std::lround(l)), int32(std::lround(b)), int32(std::lround(r)));
  }
  bool operator==(const dng_rect_real64& o) const { return t == o.t && l == o.l && b == o.b && r == o.r; }
};
