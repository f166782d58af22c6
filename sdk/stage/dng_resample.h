#pragma once
// Resampling kernels and the 1-D weight tables that separable resampling walks.
#include <type_traits>
#include <vector>

#include "sdk/base/dng_types.h"

// A resampled value as a sample of type T: integers pinned to their range and rounded.
template <typename T>
inline T ResampledSample(real32 v) {
  if constexpr (std::is_same_v<T, real32>) {
    return v;
  } else {
    constexpr real32 kMax = std::is_same_v<T, uint8> ? 255.0f : 65535.0f;
    return T(PinnedCode(v, kMax));
  }
}

class dng_resample_function {
 public:
  virtual ~dng_resample_function() = default;
  // Half-width of the kernel's support at scale 1.
  virtual real64 Extent() const = 0;
  virtual real64 Evaluate(real64 x) const = 0;
};

// Cubic convolution (a = -0.5): interpolating, reproduces linear ramps exactly.
class dng_resample_bicubic : public dng_resample_function {
 public:
  real64 Extent() const override { return 2.0; }
  real64 Evaluate(real64 x) const override;
  // The shared instance; the kernel has no state.
  static const dng_resample_function& Get();
};

// For each destination index, a run of source taps [First(i), First(i) + Width()) and their
// weights, normalised to sum 1. Taps outside the source range are folded onto its edges,
// so every index lies in [0, srcCount).
class dng_resample_weights {
 public:
  // Maps dstCount destination samples onto srcCount source samples, centre to centre. When
  // shrinking, the kernel is widened by the scale so that every source sample contributes.
  void Initialize(const dng_resample_function& kernel, uint32 srcCount, uint32 dstCount);

  uint32 Width() const { return fWidth; }
  int32 First(uint32 dstIndex) const { return fFirst[dstIndex]; }
  const real32* Weights(uint32 dstIndex) const { return fWeights.data() + size_t(dstIndex) * fWidth; }

 private:
  uint32 fWidth = 0;
  std::vector<int32> fFirst;
  std::vector<real32> fWeights;
};
