#pragma once
// The render's default tone curve: 1025 samples evaluated by linear interpolation.
#include "sdk/colour/dng_1d_function.h"

class dng_tone_curve_acr3_default : public dng_1d_function {
 public:
  real64 Evaluate(real64 x) const override;
  real64 EvaluateInverse(real64 y) const override;
  static const dng_1d_function& Get();
};
