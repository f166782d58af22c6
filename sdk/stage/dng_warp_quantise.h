#pragma once
// Splits the warp's source positions into a whole pixel and a phase in [0, 256): the nearest
// 1/256 step, halves rounded away from zero (as std::llround, which costs a library call per
// coordinate). Positions beyond [lo, hi] (the image plus a margin; NaN goes to lo) are pinned
// first so that the split cannot overflow.
#include "sdk/base/dng_types.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dng_warp_quantise {

constexpr int32 kPhases = 256;

inline void Quantise(real64 pos, real64 lo, real64 hi, int32& whole, int32& phase) {
  pos = pos >= lo ? pos : lo;
  pos = pos > hi ? hi : pos;
  const real64 x = pos * kPhases;     // exact: a power of two
  int64 q = int64(x);                 // towards zero
  const real64 frac = x - real64(q);  // exact
  q += int64(frac >= 0.5) - int64(frac <= -0.5);
  whole = int32(q >> 8);  // floor division
  phase = int32(q & 255);
}

// Quantise's results fit 32-bit lanes when every pinned position times kPhases does.
inline bool FitsInt32(real64 lo, real64 hi) { return lo >= -4194304.0 && hi <= 4194304.0; }

#if defined(__SSE2__)
// Quantise for the four positions a (lanes 0, 1) and b (lanes 2, 3); only where FitsInt32.
inline void Quantise4(__m128d a, __m128d b, __m128d lo, __m128d hi, int32* whole, int32* phase) {
  const __m128d scale = _mm_set1_pd(kPhases);
  // max/min return their second operand for NaN: NaN is pinned to lo like above.
  const __m128d xa = _mm_mul_pd(_mm_min_pd(_mm_max_pd(a, lo), hi), scale);
  const __m128d xb = _mm_mul_pd(_mm_min_pd(_mm_max_pd(b, lo), hi), scale);
  const __m128i qa = _mm_cvttpd_epi32(xa);
  const __m128i qb = _mm_cvttpd_epi32(xb);
  const __m128d fa = _mm_sub_pd(xa, _mm_cvtepi32_pd(qa));
  const __m128d fb = _mm_sub_pd(xb, _mm_cvtepi32_pd(qb));
  const __m128d half = _mm_set1_pd(0.5), minusHalf = _mm_set1_pd(-0.5);
  // Masks are -1 where true: step = down - up is +1 for rounding up, -1 for down.
  const __m128i stepA = _mm_sub_epi32(_mm_castpd_si128(_mm_cmple_pd(fa, minusHalf)),
                                      _mm_castpd_si128(_mm_cmpge_pd(fa, half)));
  const __m128i stepB = _mm_sub_epi32(_mm_castpd_si128(_mm_cmple_pd(fb, minusHalf)),
                                      _mm_castpd_si128(_mm_cmpge_pd(fb, half)));
  const __m128i step = _mm_unpacklo_epi64(_mm_shuffle_epi32(stepA, _MM_SHUFFLE(3, 3, 2, 0)),
                                          _mm_shuffle_epi32(stepB, _MM_SHUFFLE(3, 3, 2, 0)));
  const __m128i q = _mm_add_epi32(_mm_unpacklo_epi64(qa, qb), step);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(whole), _mm_srai_epi32(q, 8));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(phase), _mm_and_si128(q, _mm_set1_epi32(255)));
}
#endif

}  // namespace dng_warp_quantise
