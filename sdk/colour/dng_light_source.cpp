/*
 * Maps EXIF light-source codes to a colour temperature and to an xy white point.
 * IlluminantToTemperature gives one kelvin value per code. A fluorescent type gets the midpoint of
 * its range. IlluminantToXY returns a fixed standard white for the codes it lists. For any other
 * code it uses the temperature on the Planckian locus with zero tint, or D50 when the temperature
 * is 0.
 */
#include "sdk/colour/dng_light_source.h"

#include "sdk/colour/dng_temperature.h"

real64 IlluminantToTemperature(uint32 lightSource) {
  switch (lightSource) {
    case lsStandardLightA:
    case lsTungsten:
      return 2850.0;
    case lsISOStudioTungsten:
      return 3200.0;
    case lsD50:
      return 5000.0;
    case lsD55:
    case lsDaylight:
    case lsFineWeather:
    case lsFlash:
    case lsStandardLightB:
      return 5500.0;
    case lsD65:
    case lsStandardLightC:
    case lsCloudyWeather:
      return 6500.0;
    case lsD75:
    case lsShade:
      return 7500.0;
    case lsDaylightFluorescent:
      // Midpoint of the range, (5700 + 7100) / 2 = 6400 K; the fluorescent cases below follow the
      // same rule.
      return (5700.0 + 7100.0) * 0.5;
    case lsDayWhiteFluorescent:
      return (4600.0 + 5500.0) * 0.5;
    case lsCoolWhiteFluorescent:
    case lsFluorescent:
      return (3800.0 + 4500.0) * 0.5;
    case lsWhiteFluorescent:
      return (3250.0 + 3800.0) * 0.5;
    case lsWarmWhiteFluorescent:
      return (2600.0 + 3250.0) * 0.5;
    default:
      return 0.0;
  }
}

dng_xy_coord IlluminantToXY(uint32 lightSource) {
  switch (lightSource) {
    case lsStandardLightA:
    case lsTungsten:
      return StdA_xy_coord();
    case lsD50:
      return D50_xy_coord();
    case lsD55:
    case lsDaylight:
    case lsFineWeather:
    case lsFlash:
      return D55_xy_coord();
    case lsD65:
    case lsCloudyWeather:
      return D65_xy_coord();
    case lsD75:
    case lsShade:
      return D75_xy_coord();
    // Standard light B and C and ISO studio tungsten reach this branch, so they get the locus
    // point at 5500, 6500 or 3200 K rather than D55, D65 or a standard white.
    default: {
      const real64 t = IlluminantToTemperature(lightSource);
      return t > 0.0 ? dng_temperature(t, 0.0).Get_xy_coord() : D50_xy_coord();
    }
  }
}
