#pragma once
// CIE xy chromaticity, its relation to XYZ, and the D50 profile connection space.
#include "sdk/colour/dng_matrix.h"

class dng_xy_coord {
 public:
  real64 x = 0.0;
  real64 y = 0.0;

  dng_xy_coord() = default;
  dng_xy_coord(real64 xx, real64 yy) : x(xx), y(yy) {}

  void Clear() { x = y = 0.0; }
  bool IsValid() const { return x > 0.0 && y > 0.0; }
  bool NotValid() const { return !IsValid(); }
  bool operator==(const dng_xy_coord& c) const { return x == c.x && y == c.y; }
  bool operator!=(const dng_xy_coord& c) const { return !(*this == c); }
};

inline dng_xy_coord operator+(const dng_xy_coord& a, const dng_xy_coord& b) { return {a.x + b.x, a.y + b.y}; }
inline dng_xy_coord operator-(const dng_xy_coord& a, const dng_xy_coord& b) { return {a.x - b.x, a.y - b.y}; }
inline dng_xy_coord operator*(real64 s, const dng_xy_coord& a) { return {s * a.x, s * a.y}; }

// Standard whites.
inline dng_xy_coord StdA_xy_coord() { return {0.4476, 0.4074}; }
inline dng_xy_coord D50_xy_coord() { return {0.3457, 0.3585}; }
inline dng_xy_coord D55_xy_coord() { return {0.3324, 0.3474}; }
inline dng_xy_coord D65_xy_coord() { return {0.3127, 0.3290}; }
inline dng_xy_coord D75_xy_coord() { return {0.2990, 0.3149}; }

// XYZ (a 3-vector) to xy; black or invalid input gives D50 so that callers always get a white.
dng_xy_coord XYZtoXY(const dng_vector_3& xyz);
// xy to XYZ with Y = 1 (x and y are limited to a sane range first).
dng_vector_3 XYtoXYZ(const dng_xy_coord& xy);

// The profile connection space is XYZ with a D50 white.
inline dng_xy_coord PCStoXY() { return D50_xy_coord(); }
inline dng_vector_3 PCStoXYZ() { return XYtoXYZ(PCStoXY()); }
