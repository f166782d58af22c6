#pragma once
// A function sampled at 4096 intervals over 0..1, looked up by linear interpolation.
#include <vector>

#include "sdk/base/dng_avx2.h"
#include "sdk/colour/dng_1d_function.h"

class dng_1d_table {
 public:
  static constexpr uint32 kTableBits = 12;
  static constexpr uint32 kTableSize = 1u << kTableBits;

  dng_1d_table() = default;

  void Initialize(const dng_1d_function& function);
  bool IsValid() const { return !fTable.empty(); }

  // Input outside 0..1 (and NaN) is taken at the nearest end.
  real32 Interpolate(real32 x) const {
    if (!(x > 0.0f)) return fTable[0];
    if (!(x < 1.0f)) return fTable[kTableSize];
    const real32 y = x * (real32)kTableSize;
    const uint32 index = (uint32)y;
    const real32 fract = y - (real32)index;
    return fTable[index] + fract * (fTable[index + 1] - fTable[index]);
  }

  // The same number as Interpolate, with the end cases taken by selection instead of branches so
  // that loops over runs of values vectorise.
  real32 InterpolateSelect(real32 x) const {
    const real32* t = fTable.data();
    // Both ends are read unconditionally, so that no load depends on the value.
    const real32 first = t[0], last = t[kTableSize];
    // Both tests made unconditionally, so that selecting adds no floating-point exception.
    const bool above = x > 0.0f, below = x < 1.0f;
    const real32 xc = above ? (below ? x : 1.0f) : 0.0f;
    const real32 y = xc * (real32)kTableSize;
    const int32 index = (int32)y;
    const real32 fract = y - (real32)index;
    const real32 v = t[index] + fract * (t[index + 1] - t[index]);
    return above ? (below ? v : last) : first;
  }

  // InterpolateSelect over a run; source and destination do not overlap.
  void Interpolate(const real32* __restrict src, real32* __restrict dst, uint32 count) const {
    for (uint32 i = 0; i < count; i++) dst[i] = InterpolateSelect(src[i]);
  }

#if TAV_HAVE_AVX2
  // InterpolateSelect on eight values.
  TAV_AVX2 __m256 InterpolateSelect8(__m256 x) const {
    const real32* t = fTable.data();
    const __m256 above = _mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_GT_OQ);
    const __m256 below = _mm256_cmp_ps(x, _mm256_set1_ps(1.0f), _CMP_LT_OQ);
    const __m256 y = _mm256_mul_ps(PinUnit8(x), _mm256_set1_ps((real32)kTableSize));
    const __m256i index = _mm256_cvttps_epi32(y);
    const __m256 fract = _mm256_sub_ps(y, _mm256_cvtepi32_ps(index));
    __m256 t0, t1;
    GatherPair8(t, index, t0, t1);
    const __m256 v = _mm256_add_ps(t0, _mm256_mul_ps(fract, _mm256_sub_ps(t1, t0)));
    const __m256 inner = _mm256_blendv_ps(_mm256_set1_ps(t[kTableSize]), v, below);
    return _mm256_blendv_ps(_mm256_set1_ps(t[0]), inner, above);
  }
#endif

  const real32* Table() const { return fTable.data(); }

  // 65536 entries: the function at i / 65535, rounded to 16 bits.
  void Expand16(uint16* table16) const;

 private:
  // kTableSize + 2 samples: the extra one lets Interpolate read index + 1 at x just below 1.
  std::vector<real32> fTable;
};
