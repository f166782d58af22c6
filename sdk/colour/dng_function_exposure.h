#pragma once
// The render's exposure ramp (black to white with a soft toe) and exposure tone (negative exposure).
#include "sdk/colour/dng_1d_function.h"

class dng_function_exposure_ramp : public dng_1d_function {
 public:
  dng_function_exposure_ramp(real64 white, real64 black, real64 minBlack);
  real64 Evaluate(real64 x) const override;

  real64 Slope() const { return fSlope; }
  real64 Black() const { return fBlack; }
  real64 Radius() const { return fRadius; }

 private:
  real64 fSlope;
  real64 fBlack;
  real64 fRadius;
  real64 fQScale;
};

class dng_function_exposure_tone : public dng_1d_function {
 public:
  explicit dng_function_exposure_tone(real64 exposure);
  bool IsIdentity() const override { return fIsIdentity; }
  real64 Evaluate(real64 x) const override;

 private:
  bool fIsIdentity;
  real64 fSlope = 1.0;
  real64 fA = 0.0;  // quadratic a (x - kBreak)^2 + slope (x - kBreak) + slope kBreak above kBreak
};
