#pragma once
// The warp's 4 x 4 cubic sum for integer samples, four pixels at a time with SSE2.
//
// For each pixel: row sums s[r] = ((wh0 a + wh1 b) + wh2 c) + wh3 d over the four taps of
// tap row r, then ((wv0 s0 + wv1 s1) + wv2 s2) + wv3 s3, every operation in single precision
// and in this order, so the lanes give the same bits as the plain loop. Transposes move the
// sums that must run in sequence into separate lanes instead of reordering them.
#include <cstring>

#include "sdk/base/dng_types.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#define TAV_WARP_TAPS_SSE2 1

namespace dng_warp_taps {

// Four consecutive samples as floats (exact: they are at most 16 bits).
inline __m128 Load4(const uint16* p) {
  const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, _mm_setzero_si128()));
}

inline __m128 Load4(const uint8* p) {
  int32 bytes;
  std::memcpy(&bytes, p, 4);
  const __m128i zero = _mm_setzero_si128();
  const __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero);
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, zero));
}

// One pixel: lane r holds wv[r] * s[r]. Tap row r starts at p + r * stride.
template <typename T>
inline __m128 WeightedRowSums(const T* p, int64 stride, const real32* wv, const real32* wh) {
  const __m128 h = _mm_loadu_ps(wh);
  __m128 r0 = _mm_mul_ps(h, Load4(p));
  __m128 r1 = _mm_mul_ps(h, Load4(p + stride));
  __m128 r2 = _mm_mul_ps(h, Load4(p + 2 * stride));
  __m128 r3 = _mm_mul_ps(h, Load4(p + 3 * stride));
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);  // rk: tap k of rows 0..3
  const __m128 sums = _mm_add_ps(_mm_add_ps(_mm_add_ps(r0, r1), r2), r3);
  return _mm_mul_ps(sums, _mm_loadu_ps(wv));
}

// Four pixels' results from their WeightedRowSums, lane j for pixel j.
inline __m128 Total4(__m128 t0, __m128 t1, __m128 t2, __m128 t3) {
  _MM_TRANSPOSE4_PS(t0, t1, t2, t3);  // tr: tap row r of pixels 0..3
  return _mm_add_ps(_mm_add_ps(_mm_add_ps(t0, t1), t2), t3);
}

// Pinned to the sample range and rounded as the plain store does: T(Pin(0, v, max) + 0.5f).
inline void Store4(uint16* dst, __m128 v) {
  v = _mm_add_ps(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(65535.0f)), _mm_set1_ps(0.5f));
  // SSE2 packs only signed: move 0..65535 to the int16 range and back.
  __m128i q = _mm_sub_epi32(_mm_cvttps_epi32(v), _mm_set1_epi32(32768));
  q = _mm_xor_si128(_mm_packs_epi32(q, q), _mm_set1_epi16(int16(0x8000)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), q);
}

inline void Store4(uint8* dst, __m128 v) {
  v = _mm_add_ps(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f));
  __m128i q = _mm_cvttps_epi32(v);
  q = _mm_packs_epi32(q, q);
  q = _mm_packus_epi16(q, q);
  const int32 bytes = _mm_cvtsi128_si32(q);
  std::memcpy(dst, &bytes, 4);
}

}  // namespace dng_warp_taps

#endif
