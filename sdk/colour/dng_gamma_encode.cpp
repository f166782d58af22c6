/*
 * Implements the encoding curves and their inverses: sRGB's linear-then-power piecewise curve and
 * a plain power curve, plus shared singletons for the sRGB, 1.8 and 2.2 curves.
 */
#include "sdk/colour/dng_gamma_encode.h"

#include <cmath>

real64 dng_function_GammaEncode_sRGB::Evaluate(real64 x) const {
  if (x <= 0.0031308) return x * 12.92;
  return 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
}

real64 dng_function_GammaEncode_sRGB::EvaluateInverse(real64 y) const {
  // The threshold is the encoded value of the linear breakpoint (0.0031308 × 12.92), so both
  // directions switch branches at the same point.
  if (y <= 0.0031308 * 12.92) return y / 12.92;
  return std::pow((y + 0.055) / 1.055, 2.4);
}

const dng_1d_function& dng_function_GammaEncode_sRGB::Get() {
  static const dng_function_GammaEncode_sRGB f;
  return f;
}

real64 dng_function_GammaEncode_power::Evaluate(real64 x) const {
  // Zero and negative inputs return 0 and never reach pow.
  return x > 0.0 ? std::pow(x, 1.0 / fGamma) : 0.0;
}

real64 dng_function_GammaEncode_power::EvaluateInverse(real64 y) const {
  return y > 0.0 ? std::pow(y, fGamma) : 0.0;
}

const dng_1d_function& dng_function_GammaEncode_1_8::Get() {
  static const dng_function_GammaEncode_1_8 f;
  return f;
}

const dng_1d_function& dng_function_GammaEncode_2_2::Get() {
  static const dng_function_GammaEncode_2_2 f;
  return f;
}
