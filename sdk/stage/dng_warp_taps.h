#pragma once
// The warp's 4 x 4 cubic sum for a row of pixels: the plain loop, and for integer samples four
// pixels at a time with SSE2 and eight with AVX2.
//
// For each pixel: row sums s[r] = ((wh0 a + wh1 b) + wh2 c) + wh3 d over the four taps of
// tap row r, then ((wv0 s0 + wv1 s1) + wv2 s2) + wv3 s3, every operation in single precision
// and in this order, so all forms give the same bits. Transposes move the sums that must run
// in sequence into separate lanes instead of reordering them. Integer samples are finite, so
// a zero-weight row adds an exact zero there; the plain loop skips such rows so that a float
// image's infinities stay out of rows that do not count.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "sdk/base/dng_avx2.h"
#include "sdk/base/dng_types.h"
#include "sdk/stage/dng_resample.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define TAV_WARP_TAPS_SSE2 1
#else
#define TAV_WARP_TAPS_SSE2 0
#endif

namespace dng_warp_taps {

// Where the taps of each pixel of a row come from, in one plane of rows x cols samples.
template <typename T>
struct RowTaps {
  const T* plane;
  int64 stride;  // samples from one plane row to the next
  int32 rows, cols;
  const int32* row;  // source row and column of each pixel's second tap, in plane coordinates
  const int32* col;
  const int32* rowPhase;
  const int32* colPhase;
  const int64* offset;  // of the first tap in the plane when no tap is clamped, else -1
  const real32 (*weights)[4];

  // First tap and tap-row stride of pixel i: in the plane, or copied into edge[16] with the
  // edge rows and columns repeated.
  const T* Taps(uint32 i, T* edge, int64& tapStride) const {
    if (offset[i] >= 0) {
      tapStride = stride;
      return plane + offset[i];
    }
    for (int kr = 0; kr < 4; ++kr) {
      const T* line = plane + std::clamp(row[i] - 1 + kr, 0, rows - 1) * stride;
      for (int k = 0; k < 4; ++k) edge[kr * 4 + k] = line[std::clamp(col[i] - 1 + k, 0, cols - 1)];
    }
    tapStride = 4;
    return edge;
  }
};

// Pixels [first, count) one at a time.
template <typename T>
void ResamplePlain(const RowTaps<T>& taps, T* dst, uint32 first, uint32 count) {
  for (uint32 i = first; i < count; ++i) {
    const real32* wv = taps.weights[taps.rowPhase[i]];
    const real32* wh = taps.weights[taps.colPhase[i]];
    T edge[16];
    int64 stride;
    const T* p = taps.Taps(i, edge, stride);
    real32 sum = 0.0f;
    for (int kr = 0; kr < 4; ++kr) {
      if (wv[kr] == 0.0f) continue;
      const T* line = p + kr * stride;
      const real32 rowSum =
          wh[0] * real32(line[0]) + wh[1] * real32(line[1]) + wh[2] * real32(line[2]) + wh[3] * real32(line[3]);
      sum += wv[kr] * rowSum;
    }
    dst[i] = ResampledSample<T>(sum);
  }
}

#if TAV_WARP_TAPS_SSE2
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

// Pinned to the sample range and rounded as ResampledSample does.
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

// Pixels [first, count) of an integer row, four at a time; the last group repeats the row's
// last pixel in its unused lanes.
template <typename T>
void ResampleSse2(const RowTaps<T>& taps, T* dst, uint32 first, uint32 count) {
  T edge[4][16];
  auto terms = [&](uint32 i, uint32 lane) {
    int64 stride;
    const T* p = taps.Taps(i, edge[lane], stride);
    return WeightedRowSums(p, stride, taps.weights[taps.rowPhase[i]], taps.weights[taps.colPhase[i]]);
  };
  uint32 i = first;
  for (; i + 4 <= count; i += 4)
    Store4(dst + i, Total4(terms(i, 0), terms(i + 1, 1), terms(i + 2, 2), terms(i + 3, 3)));
  if (i < count) {
    const uint32 last = count - 1;
    real32 out[4];
    _mm_storeu_ps(out, Total4(terms(i, 0), terms(std::min(i + 1, last), 1), terms(std::min(i + 2, last), 2),
                              terms(std::min(i + 3, last), 3)));
    for (uint32 j = 0; i + j < count; ++j) dst[i + j] = ResampledSample<T>(out[j]);
  }
}
#endif

#if TAV_HAVE_AVX2
// Pixel a's four samples in the low 128-bit half, pixel b's in the high one.
TAV_AVX2 inline __m256 Load4x2(const uint16* a, const uint16* b) {
  const __m128i v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)));
  return _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(v));
}

TAV_AVX2 inline __m256 Load4x2(const uint8* a, const uint8* b) {
  int32 x, y;
  std::memcpy(&x, a, 4);
  std::memcpy(&y, b, 4);
  const __m128i v = _mm_unpacklo_epi32(_mm_cvtsi32_si128(x), _mm_cvtsi32_si128(y));
  return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(v));
}

// _MM_TRANSPOSE4_PS within each 128-bit half.
TAV_AVX2 inline void Transpose4x2(__m256& r0, __m256& r1, __m256& r2, __m256& r3) {
  const __m256d t0 = _mm256_castps_pd(_mm256_unpacklo_ps(r0, r1));
  const __m256d t1 = _mm256_castps_pd(_mm256_unpacklo_ps(r2, r3));
  const __m256d t2 = _mm256_castps_pd(_mm256_unpackhi_ps(r0, r1));
  const __m256d t3 = _mm256_castps_pd(_mm256_unpackhi_ps(r2, r3));
  r0 = _mm256_castpd_ps(_mm256_unpacklo_pd(t0, t1));
  r1 = _mm256_castpd_ps(_mm256_unpackhi_pd(t0, t1));
  r2 = _mm256_castpd_ps(_mm256_unpacklo_pd(t2, t3));
  r3 = _mm256_castpd_ps(_mm256_unpackhi_pd(t2, t3));
}

// WeightedRowSums of pixel a (low half) and pixel b (high half).
template <typename T>
TAV_AVX2 inline __m256 WeightedRowSums2(const RowTaps<T>& taps, uint32 a, uint32 b, T* edgeA, T* edgeB) {
  int64 sa, sb;
  const T* pa = taps.Taps(a, edgeA, sa);
  const T* pb = taps.Taps(b, edgeB, sb);
  const __m256 h = _mm256_set_m128(_mm_loadu_ps(taps.weights[taps.colPhase[b]]),
                                   _mm_loadu_ps(taps.weights[taps.colPhase[a]]));
  __m256 r0 = _mm256_mul_ps(h, Load4x2(pa, pb));
  __m256 r1 = _mm256_mul_ps(h, Load4x2(pa + sa, pb + sb));
  __m256 r2 = _mm256_mul_ps(h, Load4x2(pa + 2 * sa, pb + 2 * sb));
  __m256 r3 = _mm256_mul_ps(h, Load4x2(pa + 3 * sa, pb + 3 * sb));
  Transpose4x2(r0, r1, r2, r3);
  const __m256 sums = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(r0, r1), r2), r3);
  const __m256 v = _mm256_set_m128(_mm_loadu_ps(taps.weights[taps.rowPhase[b]]),
                                   _mm_loadu_ps(taps.weights[taps.rowPhase[a]]));
  return _mm256_mul_ps(sums, v);
}

TAV_AVX2 inline __m256i Rounded8(__m256 v, real32 max) {
  const __m256 pinned = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(max));
  return _mm256_cvttps_epi32(_mm256_add_ps(pinned, _mm256_set1_ps(0.5f)));
}

TAV_AVX2 inline void Store8(uint16* dst, __m256 v) {
  const __m256i q = Rounded8(v, 65535.0f);
  const __m128i packed = _mm_packus_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), packed);
}

TAV_AVX2 inline void Store8(uint8* dst, __m256 v) {
  const __m256i q = Rounded8(v, 255.0f);
  const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(words, words));
}

// Pixels from first on, eight at a time (pairs 0 and 4, 1 and 5, ... share a register, so
// the final transpose leaves the results in pixel order). Returns where it stopped.
template <typename T>
TAV_AVX2 uint32 ResampleAvx2(const RowTaps<T>& taps, T* dst, uint32 first, uint32 count) {
  T edge[8][16];
  uint32 i = first;
  for (; i + 8 <= count; i += 8) {
    __m256 t0 = WeightedRowSums2(taps, i, i + 4, edge[0], edge[4]);
    __m256 t1 = WeightedRowSums2(taps, i + 1, i + 5, edge[1], edge[5]);
    __m256 t2 = WeightedRowSums2(taps, i + 2, i + 6, edge[2], edge[6]);
    __m256 t3 = WeightedRowSums2(taps, i + 3, i + 7, edge[3], edge[7]);
    Transpose4x2(t0, t1, t2, t3);
    Store8(dst + i, _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(t0, t1), t2), t3));
  }
  return i;
}
#endif

// The whole row [0, count) in the widest form the build and the processor allow (wide false:
// at most SSE2).
template <typename T>
void Resample(const RowTaps<T>& taps, T* dst, uint32 count, bool wide) {
  if constexpr (std::is_same_v<T, real32>) {
    ResamplePlain(taps, dst, 0, count);
  } else {
    uint32 first = 0;
#if TAV_HAVE_AVX2
    if (wide && HasAvx2()) first = ResampleAvx2(taps, dst, 0, count);
#else
    (void)wide;
#endif
#if TAV_WARP_TAPS_SSE2
    ResampleSse2(taps, dst, first, count);
#else
    ResamplePlain(taps, dst, first, count);
#endif
  }
}

}  // namespace dng_warp_taps
