/*
 * Provides the bicubic kernel and builds the per-destination weight tables that separable
 * resampling walks. Initialize finds the widest run of source taps any destination sample needs.
 * It then fills one normalised weight row of that width per destination sample, with taps outside
 * the source folded onto its edge samples.
 */
#include "sdk/stage/dng_resample.h"

#include <algorithm>
#include <cmath>

#include "sdk/base/dng_errors.h"

real64 dng_resample_bicubic::Evaluate(real64 x) const {
  constexpr real64 a = -0.5;
  x = std::fabs(x);
  // Weight 1 at offset 0 and 0 at offsets 1 and 2; at offset 0.5 the weight is (1.5 * 0.5 - 2.5) *
  // 0.25 + 1 = 0.5625.
  if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
  if (x < 2.0) return ((a * x - 5.0 * a) * x + 8.0 * a) * x - 4.0 * a;
  return 0.0;
}

const dng_resample_function& dng_resample_bicubic::Get() {
  // A function-local static, built once on first use.
  static const dng_resample_bicubic kernel;
  return kernel;
}

void dng_resample_weights::Initialize(const dng_resample_function& kernel, uint32 srcCount, uint32 dstCount) {
  if (srcCount == 0 || dstCount == 0) ThrowProgramError("empty resample range");

  // Shrinking 100 samples to 50 gives scale 2, widen 2 and radius 4.
  const real64 scale = real64(srcCount) / real64(dstCount);
  const real64 widen = std::max(1.0, scale);
  const real64 radius = kernel.Extent() * widen;
  const int32 last = int32(srcCount) - 1;

  // Widest clamped run over all destination samples.
  auto tapRange = [&](uint32 i, int32& lo, int32& hi) {
    // Centre to centre: with scale 2, destination 0 sits at source 0.5. With radius 4 its run is
    // ceil(-3.5) = -3, clamped to 0, through floor(4.5) = 4, so it is 5 taps wide.
    const real64 centre = (real64(i) + 0.5) * scale - 0.5;
    lo = std::clamp(int32(std::ceil(centre - radius)), 0, last);
    hi = std::clamp(int32(std::floor(centre + radius)), 0, last);
  };
  fWidth = 1;
  for (uint32 i = 0; i < dstCount; ++i) {
    int32 lo, hi;
    tapRange(i, lo, hi);
    fWidth = std::max(fWidth, uint32(hi - lo + 1));
  }

  fFirst.assign(dstCount, 0);
  fWeights.assign(size_t(dstCount) * fWidth, 0.0f);
  std::vector<real64> acc(fWidth);

  for (uint32 i = 0; i < dstCount; ++i) {
    const real64 centre = (real64(i) + 0.5) * scale - 0.5;
    int32 lo, hi;
    tapRange(i, lo, hi);
    // Keep the run inside the source even when it is narrower than fWidth.
    const int32 first = std::max(0, std::min(lo, int32(srcCount) - int32(fWidth)));
    std::fill(acc.begin(), acc.end(), 0.0);
    real64 total = 0.0;
    const int32 tapLo = int32(std::ceil(centre - radius));
    const int32 tapHi = int32(std::floor(centre + radius));
    for (int32 j = tapLo; j <= tapHi; ++j) {
      const real64 w = kernel.Evaluate((real64(j) - centre) / widen);
      // Taps past either edge add their weight to the edge sample.
      const int32 k = std::clamp(j, 0, last) - first;
      acc[size_t(k)] += w;
      total += w;
    }
    // Stops a zero sum from dividing the weights.
    if (total == 0.0) {
      // A degenerate kernel: fall back to the nearest sample.
      acc[size_t(std::clamp(int32(std::lround(centre)), 0, last) - first)] = 1.0;
      total = 1.0;
    }
    fFirst[i] = first;
    real32* w = fWeights.data() + size_t(i) * fWidth;
    // Normalised so that each row sums to 1.
    for (uint32 k = 0; k < fWidth; ++k) w[k] = real32(acc[k] / total);
  }
}
