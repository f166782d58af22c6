/*
 * Declares the output spaces' encoding curves as dng_1d_function subclasses: sRGB, a general power
 * curve, and fixed 1.8 and 2.2 power curves, each with a shared instance returned by Get.
 */
#pragma once
// Encoding curves of the output colour spaces (linear 0..1 to encoded 0..1).
#include "sdk/colour/dng_1d_function.h"

class dng_function_GammaEncode_sRGB : public dng_1d_function {
 public:
  real64 Evaluate(real64 x) const override;
  real64 EvaluateInverse(real64 y) const override;
  static const dng_1d_function& Get();
};

// A pure power curve x^(1 / gamma).
class dng_function_GammaEncode_power : public dng_1d_function {
 public:
  // fGamma is the decoding exponent and Evaluate raises to 1 / fGamma; for example, with 2.2, 0.5
  // encodes to about 0.73.
  explicit dng_function_GammaEncode_power(real64 gamma) : fGamma(gamma) {}
  real64 Evaluate(real64 x) const override;
  real64 EvaluateInverse(real64 y) const override;
  real64 Gamma() const { return fGamma; }

 private:
  real64 fGamma;
};

// These subclasses only fix the exponent, which lets Get return one shared instance.
class dng_function_GammaEncode_1_8 : public dng_function_GammaEncode_power {
 public:
  dng_function_GammaEncode_1_8() : dng_function_GammaEncode_power(1.8) {}
  static const dng_1d_function& Get();
};

class dng_function_GammaEncode_2_2 : public dng_function_GammaEncode_power {
 public:
  dng_function_GammaEncode_2_2() : dng_function_GammaEncode_power(2.2) {}
  static const dng_1d_function& Get();
};
