#pragma once
// AVX2 forms of hot pixel loops, chosen at run time. Only single IEEE operations (no fused
// multiply-add, which AVX2 does not bring), in the scalar code's order, so both forms give the
// same numbers.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(TAV_NO_AVX2)
#define TAV_HAVE_AVX2 1
#include <immintrin.h>

#define TAV_AVX2 __attribute__((target("avx2")))

inline bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// mask ? yes : no, lane by lane.
TAV_AVX2 inline __m256 Pick8(__m256 mask, __m256 yes, __m256 no) { return _mm256_blendv_ps(no, yes, mask); }
// a && !b on masks.
TAV_AVX2 inline __m256 AndNot8(__m256 a, __m256 b) { return _mm256_andnot_ps(b, a); }

// x kept within 0..1, NaN to 0: above ? (below ? x : 1) : 0.
TAV_AVX2 inline __m256 PinUnit8(__m256 x) {
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 above = _mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_GT_OQ);
  const __m256 below = _mm256_cmp_ps(x, one, _CMP_LT_OQ);
  return _mm256_and_ps(_mm256_blendv_ps(one, x, below), above);
}
// Where a loop starts its scalar part: after the pixels the AVX2 form took, if it ran.
#define TAV_AVX2_DONE(call) (HasAvx2() ? (call) : 0u)
#else
#define TAV_HAVE_AVX2 0
inline bool HasAvx2() { return false; }
#define TAV_AVX2_DONE(call) 0u
#endif
