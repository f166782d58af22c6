#pragma once
// Correlated colour temperature and tint of a white, by Robertson's isotherm method.
#include "sdk/colour/dng_xy_coord.h"

class dng_temperature {
 public:
  dng_temperature() = default;
  dng_temperature(real64 temperature, real64 tint) : fTemperature(temperature), fTint(tint) {}
  explicit dng_temperature(const dng_xy_coord& xy) { Set_xy_coord(xy); }

  real64 Temperature() const { return fTemperature; }
  real64 Tint() const { return fTint; }
  void SetTemperature(real64 t) { fTemperature = t; }
  void SetTint(real64 t) { fTint = t; }

  // Tint is the distance from the Planckian locus in 1960 uv, scaled by -3000:
  // positive towards magenta, negative towards green.
  void Set_xy_coord(const dng_xy_coord& xy);
  dng_xy_coord Get_xy_coord() const;

 private:
  real64 fTemperature = 0.0;
  real64 fTint = 0.0;
};
