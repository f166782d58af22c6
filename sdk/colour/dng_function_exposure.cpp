#include "sdk/colour/dng_function_exposure.h"

#include <algorithm>
#include <cmath>

dng_function_exposure_ramp::dng_function_exposure_ramp(real64 white, real64 black, real64 minBlack) {
  const real64 span = std::max(white - black, 1.0e-6);
  fSlope = 1.0 / span;
  fBlack = black;
  // The toe reaches at most half of the minimum black and 1/16 of the ramp's span either side of black.
  fRadius = std::max(0.0, std::min(0.5 * minBlack, span / 16.0));
  fQScale = fRadius > 0.0 ? fSlope / (4.0 * fRadius) : 0.0;
}

real64 dng_function_exposure_ramp::Evaluate(real64 x) const {
  if (x <= fBlack - fRadius) return 0.0;
  if (x >= fBlack + fRadius) return std::min((x - fBlack) * fSlope, 1.0);
  // Quadratic toe: value and slope match 0 at black - radius and the ramp at black + radius.
  const real64 y = x - (fBlack - fRadius);
  return fQScale * y * y;
}

namespace {
constexpr real64 kBreak = 0.25;
}

dng_function_exposure_tone::dng_function_exposure_tone(real64 exposure) : fIsIdentity(!(exposure < 0.0)) {
  if (fIsIdentity) return;
  fSlope = std::pow(2.0, exposure);
  // The quadratic keeps the line's value and slope at the break and maps 1 to 1.
  const real64 d = 1.0 - kBreak;
  fA = (1.0 - fSlope) / (d * d);
}

real64 dng_function_exposure_tone::Evaluate(real64 x) const {
  if (fIsIdentity) return x;
  if (x <= kBreak) return x * fSlope;
  const real64 d = x - kBreak;
  return fA * d * d + fSlope * d + fSlope * kBreak;
}
