#pragma once
// EXIF LightSource codes, as used by CalibrationIlluminant1/2, and their white points.
#include "sdk/colour/dng_xy_coord.h"

enum : uint32 {
  lsUnknown = 0,
  lsDaylight = 1,
  lsFluorescent = 2,
  lsTungsten = 3,
  lsFlash = 4,
  lsFineWeather = 9,
  lsCloudyWeather = 10,
  lsShade = 11,
  lsDaylightFluorescent = 12,  // D 5700 - 7100K
  lsDayWhiteFluorescent = 13,  // N 4600 - 5500K
  lsCoolWhiteFluorescent = 14, // W 3800 - 4500K
  lsWhiteFluorescent = 15,     // WW 3250 - 3800K
  lsWarmWhiteFluorescent = 16, // L 2600 - 3250K
  lsStandardLightA = 17,
  lsStandardLightB = 18,
  lsStandardLightC = 19,
  lsD55 = 20,
  lsD65 = 21,
  lsD75 = 22,
  lsD50 = 23,
  lsISOStudioTungsten = 24,
  lsOther = 255
};

// Correlated colour temperature (kelvin) that stands for a light source when two
// calibrations are weighted; 0 for unknown or other codes.
real64 IlluminantToTemperature(uint32 lightSource);

// The white of a light source; D50 when the code has none.
dng_xy_coord IlluminantToXY(uint32 lightSource);
