/*
 * Checks that dng_temperature converts between chromaticity and temperature with tint. Standard
 * whites must land near their known temperatures, and a grid of temperatures and tints must
 * round-trip through xy. Tint must be negative for a greener white and positive for a more magenta
 * one. Light-source codes must map to their temperatures and xy.
 */
#include "sdk/colour/dng_temperature.h"

#include <gtest/gtest.h>

#include "sdk/colour/dng_light_source.h"

TEST(DngTemperature, StandardWhitesHaveTheirKnownTemperatures) {
  struct Case {
    dng_xy_coord xy;
    double kelvin, tolerance;
  } cases[] = {
      {StdA_xy_coord(), 2856, 10},  // on the locus
      {D50_xy_coord(), 5003, 15},   // daylight whites sit slightly off the Planckian locus
      {D65_xy_coord(), 6504, 20},
      {D75_xy_coord(), 7504, 30},
  };
  for (const auto& c : cases) {
    const dng_temperature t(c.xy);
    EXPECT_NEAR(t.Temperature(), c.kelvin, c.tolerance) << c.xy.x;
    EXPECT_LT(std::fabs(t.Tint()), 15.0);
  }
  // Incandescent A lies on the locus itself.
  EXPECT_NEAR(dng_temperature(StdA_xy_coord()).Tint(), 0.0, 1.5);
}

TEST(DngTemperature, TemperatureAndTintRoundTripThroughXY) {
  for (double kelvin : {2000.0, 2850.0, 4000.0, 5500.0, 6500.0, 9000.0, 15000.0, 40000.0})
    for (double tint : {-60.0, 0.0, 35.0}) {
      const dng_xy_coord xy = dng_temperature(kelvin, tint).Get_xy_coord();
      const dng_temperature back(xy);
      // The temperature tolerance scales at 0.2 percent of the temperature, e.g. ±80 K at 40000 K;
      // tint must come back within half a unit.
      EXPECT_NEAR(back.Temperature(), kelvin, kelvin * 2e-3) << kelvin << " " << tint;
      EXPECT_NEAR(back.Tint(), tint, 0.5) << kelvin << " " << tint;
    }
}

TEST(DngTemperature, GreenerWhiteHasNegativeTint) {
  const dng_xy_coord onLocus = dng_temperature(5000, 0).Get_xy_coord();
  // Raising y by 0.01 off the locus at 5000 K must give a tint below -10, and lowering it a tint
  // above +10.
  EXPECT_LT(dng_temperature(dng_xy_coord(onLocus.x, onLocus.y + 0.01)).Tint(), -10.0);
  EXPECT_GT(dng_temperature(dng_xy_coord(onLocus.x, onLocus.y - 0.01)).Tint(), 10.0);
}

TEST(DngTemperature, LightSourceCodes) {
  EXPECT_EQ(IlluminantToTemperature(lsStandardLightA), 2850.0);
  EXPECT_EQ(IlluminantToTemperature(lsD65), 6500.0);
  EXPECT_EQ(IlluminantToTemperature(lsD50), 5000.0);
  // Codes without a defined illuminant give 0.
  EXPECT_EQ(IlluminantToTemperature(lsUnknown), 0.0);
  EXPECT_EQ(IlluminantToTemperature(lsOther), 0.0);
  EXPECT_EQ(IlluminantToXY(lsD65), D65_xy_coord());
  // A fluorescent code gets a white near its nominal temperature.
  EXPECT_NEAR(dng_temperature(IlluminantToXY(lsCoolWhiteFluorescent)).Temperature(), 4150, 5);
}
