/*
 * Tests the two exposure curves against fixed inputs. The ramp is a line from black to white,
 * clipped to 0 and 1, whose foot at black is rounded by a quadratic toe. The tone curve is the
 * identity for exposure at or above zero. Below zero it scales by 2^exposure up to 0.25, then
 * bends up to reach 1 at 1. Each join is checked for a step and, through Slope, for a kink.
 */
#include "sdk/colour/dng_function_exposure.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
// Central difference over [x-h, x+h]. With x set 1e-6 below a join and h = 1e-7, the whole chord
// lies on the left piece.
double Slope(const dng_1d_function& f, double x, double h = 1e-7) { return (f.Evaluate(x + h) - f.Evaluate(x - h)) / (2 * h); }
}  // namespace

TEST(DngExposureRamp, ToeJoinsZeroAndTheLineSmoothly) {
  // white, black, minBlack, expected toe radius: half the minimum black, or 1/16 of the span.
  struct Case {
    // The radius is the smaller of the two bounds. In the third case half of 0.09 is 0.045, but
    // the span 0.01 over 16 is 0.000625, so 0.000625 wins.
    double white, black, minBlack, radius;
  } cases[] = {
      {1.0, 0.02, 0.02, 0.01},
      {0.5, 0.05, 0.05, 0.025},
      {0.1, 0.09, 0.09, 0.01 / 16},
  };
  for (const auto& c : cases) {
    const dng_function_exposure_ramp f(c.white, c.black, c.minBlack);
    const double slope = 1.0 / (c.white - c.black);
    EXPECT_NEAR(f.Radius(), c.radius, 1e-15);
    EXPECT_EQ(f.Evaluate(c.black - c.radius), 0.0);
    EXPECT_EQ(f.Evaluate(0.0), 0.0);
    const double top = c.black + c.radius;
    EXPECT_NEAR(f.Evaluate(top), c.radius * slope, 1e-12);
    EXPECT_NEAR(f.Evaluate(top - 1e-9), c.radius * slope, 1e-7);  // no step at the join
    EXPECT_NEAR(Slope(f, top - 1e-6), slope, slope * 1e-3);       // nor a kink
    // A toe of slope*(x - black + radius)^2 / (4*radius) gives slope*radius/4 at black and
    // slope*radius at the top, with a derivative equal to the line's slope there.
    EXPECT_NEAR(f.Evaluate(c.black), slope * c.radius / 4, 1e-12); // the quadratic at its middle
    // Above the toe the ramp is (x - black) * slope. For the first case the midpoint 0.51 gives
    // 0.49/0.98 = 0.5.
    EXPECT_NEAR(f.Evaluate(0.5 * (c.black + c.white)), 0.5, 1e-12);
    EXPECT_EQ(f.Evaluate(c.white), 1.0);
    EXPECT_EQ(f.Evaluate(1.0), 1.0);
  }
}

TEST(DngExposureRamp, NoBlackIsAPlainClippedLine) {
  const dng_function_exposure_ramp f(0.25, 0.0, 0.0);
  EXPECT_EQ(f.Radius(), 0.0);
  EXPECT_EQ(f.Evaluate(0.0), 0.0);
  // 0.1 / 0.25 = 0.4 on the unrounded line; 0.3 lies past white and clips to 1.
  EXPECT_DOUBLE_EQ(f.Evaluate(0.1), 0.4);
  EXPECT_EQ(f.Evaluate(0.3), 1.0);
}

TEST(DngExposureTone, IdentityForNonNegativeExposure) {
  for (double e : {0.0, 0.5, 3.0}) {
    const dng_function_exposure_tone f(e);
    EXPECT_TRUE(f.IsIdentity());
    EXPECT_EQ(f.Evaluate(0.37), 0.37);
  }
}

TEST(DngExposureTone, NegativeExposureLineThenQuadraticToOne) {
  for (double e : {-0.5, -1.0, -2.5}) {
    const dng_function_exposure_tone f(e);
    const double s = std::pow(2.0, e);
    EXPECT_FALSE(f.IsIdentity());
    EXPECT_DOUBLE_EQ(f.Evaluate(0.1), 0.1 * s);
    EXPECT_DOUBLE_EQ(f.Evaluate(0.25), 0.25 * s);
    EXPECT_NEAR(f.Evaluate(0.25 + 1e-9), 0.25 * s, 1e-8);
    // The quadratic leaves 0.25 with the line's slope s, so there is no kink where the two pieces
    // meet.
    EXPECT_NEAR(Slope(f, 0.25 + 1e-6), s, 1e-4);
    EXPECT_NEAR(f.Evaluate(1.0), 1.0, 1e-12);
    // Rising everywhere, so the table built from it can be inverted.
    double last = -1;
    for (int i = 0; i <= 100; i++) {
      const double y = f.Evaluate(i / 100.0);
      EXPECT_GT(y, last);
      last = y;
    }
  }
}
