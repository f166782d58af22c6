/*
 * Evaluates and inverts the 0..1 function wrappers: a bisection inverse for any non-decreasing
 * function, and a shared identity instance.
 */
#include "sdk/colour/dng_1d_function.h"

#include <cmath>

real64 dng_1d_function::EvaluateInverse(real64 y) const {
  // Bisection: robust for any non-decreasing function, and exact enough after 60 halvings.
  real64 lo = 0.0, hi = 1.0;
  // Targets at or below f(0), and NaN, give 0; targets at or above f(1) give 1.
  if (!(y > Evaluate(lo))) return lo;
  if (!(y < Evaluate(hi))) return hi;
  for (int i = 0; i < 60; i++) {
    const real64 mid = 0.5 * (lo + hi);
    if (Evaluate(mid) < y)
      lo = mid;
    else
      hi = mid;
  }
  // After 60 halvings the interval is 2^-60 wide.
  return 0.5 * (lo + hi);
}

const dng_1d_function& dng_1d_identity::Get() {
  static const dng_1d_identity identity;
  return identity;
}

real64 dng_1d_concatenate::Evaluate(real64 x) const {
  const real64 y = Pin_real64(0.0, fFunction1.Evaluate(x), 1.0);
  return fFunction2.Evaluate(y);
}

real64 dng_1d_concatenate::EvaluateInverse(real64 y) const {
  const real64 x = Pin_real64(0.0, fFunction2.EvaluateInverse(y), 1.0);
  return fFunction1.EvaluateInverse(x);
}
