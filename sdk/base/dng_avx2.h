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

// For eight float indices: first[i] = base[index[i]] and second[i] = base[index[i] + 1], each pair
// read as one 8-byte element (half the gathered elements of two float gathers).
TAV_AVX2 inline void GatherPair8(const float* base, __m256i index, __m256& first, __m256& second) {
  const double* pairs = reinterpret_cast<const double*>(base);
  // The masked form with a zero source: the same instruction, without the unmasked intrinsic's
  // undefined source (which GCC reports as maybe uninitialised).
  const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  const __m256 lo = _mm256_castpd_ps(
      _mm256_mask_i32gather_pd(_mm256_setzero_pd(), pairs, _mm256_castsi256_si128(index), all, 4));
  const __m256 hi = _mm256_castpd_ps(
      _mm256_mask_i32gather_pd(_mm256_setzero_pd(), pairs, _mm256_extracti128_si256(index, 1), all, 4));
  // Within each 128-bit half the shuffle takes pixels 0, 1, 4, 5 | 2, 3, 6, 7; the permute puts
  // the four 64-bit pieces back in pixel order.
  first = _mm256_castpd_ps(
      _mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0))), _MM_SHUFFLE(3, 1, 2, 0)));
  second = _mm256_castpd_ps(
      _mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))), _MM_SHUFFLE(3, 1, 2, 0)));
}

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
