#include "sdk/colour/dng_xy_coord.h"

#include <cmath>

dng_xy_coord XYZtoXY(const dng_vector_3& xyz) {
  const real64 sum = xyz[0] + xyz[1] + xyz[2];
  if (!(sum > 0.0) || !std::isfinite(sum)) return D50_xy_coord();
  return {xyz[0] / sum, xyz[1] / sum};
}

dng_vector_3 XYtoXYZ(const dng_xy_coord& xy) {
  // Keep the chromaticity inside the triangle x, y > 0, x + y <= 1 (a primary may lie on its edge).
  dng_xy_coord t = xy;
  t.x = Pin(0.000001, t.x, 0.999999);
  t.y = Pin(0.000001, t.y, 0.999999);
  if (t.x + t.y > 1.0) {
    const real64 s = 1.0 / (t.x + t.y);
    t.x *= s;
    t.y *= s;
  }
  return dng_vector_3(t.x / t.y, 1.0, (1.0 - t.x - t.y) / t.y);
}
