#pragma once
// Monotonic functions over 0..1 used for exposure, tone and encoding gamma.
#include "sdk/base/dng_types.h"

class dng_1d_function {
 public:
  virtual ~dng_1d_function() = default;
  virtual bool IsIdentity() const { return false; }
  virtual real64 Evaluate(real64 x) const = 0;
  // Inverse of a non-decreasing function over 0..1; subclasses with a closed form override it.
  virtual real64 EvaluateInverse(real64 y) const;
};

class dng_1d_identity : public dng_1d_function {
 public:
  bool IsIdentity() const override { return true; }
  real64 Evaluate(real64 x) const override { return x; }
  real64 EvaluateInverse(real64 y) const override { return y; }
  static const dng_1d_function& Get();
};

// function2 (function1 (x)); the intermediate value is kept within 0..1.
class dng_1d_concatenate : public dng_1d_function {
 public:
  dng_1d_concatenate(const dng_1d_function& function1, const dng_1d_function& function2)
      : fFunction1(function1), fFunction2(function2) {}
  bool IsIdentity() const override { return fFunction1.IsIdentity() && fFunction2.IsIdentity(); }
  real64 Evaluate(real64 x) const override;
  real64 EvaluateInverse(real64 y) const override;

 private:
  const dng_1d_function& fFunction1;
  const dng_1d_function& fFunction2;
};

class dng_1d_inverse : public dng_1d_function {
 public:
  explicit dng_1d_inverse(const dng_1d_function& f) : fFunction(f) {}
  bool IsIdentity() const override { return fFunction.IsIdentity(); }
  real64 Evaluate(real64 x) const override { return fFunction.EvaluateInverse(x); }
  real64 EvaluateInverse(real64 y) const override { return fFunction.Evaluate(y); }

 private:
  const dng_1d_function& fFunction;
};
