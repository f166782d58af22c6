// The per-pixel transform over runs of a stage-3 row: each step is a plain loop over a block of
// float arrays (table lookups by selection, no calls per pixel), with an AVX2 form that takes
// eight pixels at a time; every step keeps TransformPixel's arithmetic and order, so the bytes
// are the same.
#include <algorithm>

#include "dng/bitmap_showing.h"
#include "sdk/base/dng_avx2.h"
#include "sdk/render/dng_reference.h"

namespace {

// Pixels per block in TransformRun: a run of 600 pixels goes through as blocks of 256, 256 and 88,
// and its nine stack arrays stay at 9 × 256 floats.
constexpr uint32_t kBlock = 256;

#if TAV_HAVE_AVX2
// truncate(x * 255 + 0.5) of eight blue, green and red values (each 0..1), stored as BGR triples:
// exactly 24 bytes, so that no byte past the run is touched.
TAV_AVX2 inline void StoreBytes8(__m256 B, __m256 G, __m256 R, uint8_t* bgr) {
  // For x in 0..1, x * 255 + 0.5 lies in 0.5..255.5, and truncation then rounds half up: 0.5 gives
  // 128, 1.0 gives 255.
  const __m256 k255 = _mm256_set1_ps(255.0f), half = _mm256_set1_ps(0.5f);
  const __m256i b = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(B, k255), half));
  const __m256i g = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(G, k255), half));
  const __m256i r = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(R, k255), half));
  // Per 128-bit half (pixels 0-3, then 4-7): bytes b0-b3, g0-g3, r0-r3, r0-r3, then interleaved.
  const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(b, g), _mm256_packus_epi32(r, r));
  // The shuffle works within each 128-bit half, so the pattern is given twice: 0, 4, 8 take b, g,
  // r of one pixel, and -1 zeroes the four spare bytes.
  const __m256i order = _mm256_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1,  //
                                         0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
  const __m256i triples = _mm256_shuffle_epi8(bytes, order);
  const __m128i first = _mm256_castsi256_si128(triples), second = _mm256_extracti128_si256(triples, 1);
  // Each half goes out as 8 bytes, then its next 4 shifted down by 8; a 16-byte store would also
  // write the 4 spare bytes.
  _mm_storel_epi64(reinterpret_cast<__m128i*>(bgr), first);
  _mm_storeu_si32(bgr + 8, _mm_srli_si128(first, 8));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(bgr + 12), second);
  _mm_storeu_si32(bgr + 20, _mm_srli_si128(second, 8));
}

// One row of a float 3 x 3 matrix applied as the scalar code does: (m0 a + m1 b) + m2 c.
TAV_AVX2 inline __m256 MatrixRow8(const float* m, __m256 a, __m256 b, __m256 c) {
  // Separate multiplies and adds in the scalar's left-to-right grouping; another grouping or a
  // fused multiply-add could change the rounding, and so the bytes.
  return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(m[0]), a), _mm256_mul_ps(_mm256_set1_ps(m[1]), b)),
                       _mm256_mul_ps(_mm256_set1_ps(m[2]), c));
}

// The AVX2 forms below return how many pixels they did (whole groups of eight).
TAV_AVX2 uint32_t MonochromeBlock8(const float* lin, uint32_t n, const dng_1d_table& ramp, const dng_1d_table& tone,
                                   const dng_1d_table& gamma, uint8_t* bgr) {
  // k stops at the last whole group of eight: n = 20 returns 16, leaving pixels 16..19 to the
  // scalar loop.
  uint32_t k = 0;
  for (; k + 8 <= n; k += 8) {
    // A true division, like the scalar loop's x / 65535, not a multiply by the reciprocal, which
    // can round differently.
    __m256 x = PinUnit8(_mm256_div_ps(_mm256_loadu_ps(lin + k), _mm256_set1_ps(65535.0f)));
    x = PinUnit8(ramp.InterpolateSelect8(x));
    x = PinUnit8(tone.InterpolateSelect8(x));
    x = PinUnit8(gamma.InterpolateSelect8(x));
    StoreBytes8(x, x, x, bgr + 3 * k);
  }
  return k;
}

// Rows m, m + 3 and m + 6 of the row-major matrix give the three output channels from the same
// three camera values.
TAV_AVX2 uint32_t CameraToRamp8(const float* c0, const float* c1, const float* c2, const float* m,
                                const dng_1d_table& ramp, uint32_t n, float* r, float* g, float* b) {
  uint32_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m256 a = _mm256_loadu_ps(c0 + k), bb = _mm256_loadu_ps(c1 + k), c = _mm256_loadu_ps(c2 + k);
    _mm256_storeu_ps(r + k, PinUnit8(ramp.InterpolateSelect8(PinUnit8(MatrixRow8(m, a, bb, c)))));
    _mm256_storeu_ps(g + k, PinUnit8(ramp.InterpolateSelect8(PinUnit8(MatrixRow8(m + 3, a, bb, c)))));
    _mm256_storeu_ps(b + k, PinUnit8(ramp.InterpolateSelect8(PinUnit8(MatrixRow8(m + 6, a, bb, c)))));
  }
  return k;
}

TAV_AVX2 uint32_t OutputBlock8(const float* tr, const float* tg, const float* tb, const float* o,
                               const dng_1d_table& gamma, bool gray, uint32_t n, uint8_t* bgr) {
  uint32_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m256 r = PinUnit8(_mm256_loadu_ps(tr + k)), g = PinUnit8(_mm256_loadu_ps(tg + k)),
                 b = PinUnit8(_mm256_loadu_ps(tb + k));
    const __m256 R = PinUnit8(gamma.InterpolateSelect8(PinUnit8(MatrixRow8(o, r, g, b))));
    if (gray) {
      StoreBytes8(R, R, R, bgr + 3 * k);
      continue;
    }
    const __m256 G = PinUnit8(gamma.InterpolateSelect8(PinUnit8(MatrixRow8(o + 3, r, g, b))));
    const __m256 B = PinUnit8(gamma.InterpolateSelect8(PinUnit8(MatrixRow8(o + 6, r, g, b))));
    StoreBytes8(B, G, R, bgr + 3 * k);
  }
  return k;
}
#endif


template <typename Read>
inline void Widen(uint32_t n, float* __restrict out, Read read) {
  for (uint32_t k = 0; k < n; ++k) out[k] = static_cast<float>(read(k));
}

// Step 1 gets a direct loop; other steps index k * step in 64 bits, so the product cannot
// overflow.
void WidenRun(const uint16_t* __restrict v, int32_t step, uint32_t n, float* __restrict out) {
  if (step == 1) Widen(n, out, [&](uint32_t k) { return v[k]; });
  else Widen(n, out, [&](uint32_t k) { return v[static_cast<int64_t>(k) * step]; });
}

// Each raw value indexes table, which needs an entry for every value the run holds.
void LookupRun(const uint16_t* __restrict table, const uint16_t* __restrict v, int32_t step, uint32_t n,
               float* __restrict out) {
  if (step == 1) Widen(n, out, [&](uint32_t k) { return table[v[k]]; });
  else Widen(n, out, [&](uint32_t k) { return table[v[static_cast<int64_t>(k) * step]]; });
}

// Linearised values to camera channels: min(limit(x / 65535), camera white).
void ScaleToWhite(float* __restrict x, uint32_t n, float white) {
  // For example, x = 32767.5 gives 0.5; x = 65535 gives 1.0, which a white of 0.9 caps to 0.9.
  for (uint32_t k = 0; k < n; ++k) x[k] = std::min(LimitUnit(x[k] / 65535.0f), white);
}

void MonochromeBlock(const float* __restrict lin, uint32_t n, const dng_1d_table& ramp, const dng_1d_table& tone,
                     const dng_1d_table& gamma, uint8_t* __restrict bgr) {
  // k starts from what TAV_AVX2_DONE yields for MonochromeBlock8, whose result counts the pixels
  // it already wrote; this loop does the rest.
  for (uint32_t k = TAV_AVX2_DONE(MonochromeBlock8(lin, n, ramp, tone, gamma, bgr)); k < n; ++k) {
    float x = LimitUnit(lin[k] / 65535.0f);
    x = LimitUnit(ramp.InterpolateSelect(x));
    x = LimitUnit(tone.InterpolateSelect(x));
    x = LimitUnit(gamma.InterpolateSelect(x));
    const uint8_t byte = UnitToByte(x);
    bgr[3 * k] = byte;
    bgr[3 * k + 1] = byte;
    bgr[3 * k + 2] = byte;
  }
}

// Camera channels through the camera-to-ProPhoto matrix and the exposure ramp.
void CameraToRamp(const float* __restrict c0, const float* __restrict c1, const float* __restrict c2,
                  const float* __restrict m, const dng_1d_table& ramp, uint32_t n, float* __restrict r,
                  float* __restrict g, float* __restrict b) {
  for (uint32_t k = TAV_AVX2_DONE(CameraToRamp8(c0, c1, c2, m, ramp, n, r, g, b)); k < n; ++k) {
    const float x = m[0] * c0[k] + m[1] * c1[k] + m[2] * c2[k];
    const float y = m[3] * c0[k] + m[4] * c1[k] + m[5] * c2[k];
    const float z = m[6] * c0[k] + m[7] * c1[k] + m[8] * c2[k];
    r[k] = LimitUnit(ramp.InterpolateSelect(LimitUnit(x)));
    g[k] = LimitUnit(ramp.InterpolateSelect(LimitUnit(y)));
    b[k] = LimitUnit(ramp.InterpolateSelect(LimitUnit(z)));
  }
}

// TransformRun calls this only after the hue/saturation map, so the tone step gets pinned values
// as it does on the path without a map.
void LimitInPlace(float* __restrict r, float* __restrict g, float* __restrict b, uint32_t n) {
  for (uint32_t k = 0; k < n; ++k) {
    r[k] = LimitUnit(r[k]);
    g[k] = LimitUnit(g[k]);
    b[k] = LimitUnit(b[k]);
  }
}

// Toned ProPhoto values through the output matrix and the encoding gamma into bytes; gray output
// spaces use the first output row only, its byte three times.
void OutputBlock(const float* __restrict tr, const float* __restrict tg, const float* __restrict tb,
                 const float* __restrict o, const dng_1d_table& gamma, bool gray, uint32_t n,
                 uint8_t* __restrict bgr) {
  for (uint32_t k = TAV_AVX2_DONE(OutputBlock8(tr, tg, tb, o, gamma, gray, n, bgr)); k < n; ++k) {
    const float r = LimitUnit(tr[k]), g = LimitUnit(tg[k]), b = LimitUnit(tb[k]);
    const float R = LimitUnit(gamma.InterpolateSelect(LimitUnit(o[0] * r + o[1] * g + o[2] * b)));
    if (gray) {
      // One byte goes into all three channels; o[3] to o[8] are not read.
      bgr[3 * k] = bgr[3 * k + 1] = bgr[3 * k + 2] = UnitToByte(R);
      continue;
    }
    const float G = LimitUnit(gamma.InterpolateSelect(LimitUnit(o[3] * r + o[4] * g + o[5] * b)));
    const float B = LimitUnit(gamma.InterpolateSelect(LimitUnit(o[6] * r + o[7] * g + o[8] * b)));
    // B at the lowest address gives BGR order, though R is computed first.
    bgr[3 * k] = UnitToByte(B);
    bgr[3 * k + 1] = UnitToByte(G);
    bgr[3 * k + 2] = UnitToByte(R);
  }
}

}  // namespace

// Without black tables each value is widened as is (fIdentity16) or mapped through fScale16; with
// them, fScale32 values in 1/256 steps lose their black levels and are rounded back to 16 bits.
void LinearizationTables::LinearizeRun(const uint16_t* values, int32_t step, uint32_t count, int row, int col,
                                       float* out) const {
  if (!HasBlackTables()) {
    if (fIdentity16) WidenRun(values, step, count, out);
    else LookupRun(fScale16.data(), values, step, count, out);
    return;
  }
  // Subtracting black - 128 also adds 128, half of 256, so the >> 8 below rounds to nearest: scale
  // 1000 with black 300 gives 1000 - 172 = 828 and 828 >> 8 = 3, as 700 / 256 ≈ 2.73 rounds to 3;
  // without a 1D table only the 128 is added.
  const int32_t row1D = fRows1D ? fBlack1D[row % fRows1D] - 128 : -128;
  const int32_t* row2D = fRows2D ? fBlack2D.data() + static_cast<size_t>(row % fRows2D) * fCols2D : nullptr;
  int c2 = fRows2D ? col % fCols2D : 0;
  for (uint32_t k = 0; k < count; ++k) {
    int64_t x = fScale32[values[static_cast<int64_t>(k) * step]];
    x -= row1D;
    if (row2D) {
      x -= row2D[c2];
      // c2 moves one entry per pixel and wraps at fCols2D instead of taking a modulo each time.
      if (++c2 == fCols2D) c2 = 0;
    }
    x >>= 8;
    // Clamped to 0..65535, the range the two 16-bit paths above give.
    out[k] = static_cast<float>(x < 0 ? 0 : (x > 65535 ? 65535 : x));
  }
}

// Works in blocks of kBlock through stack arrays: monochrome linearises plane 0 and maps it
// straight to bytes; colour linearises and white-caps three planes, then runs matrix and ramp, the
// optional hue/saturation map, tone, and the output matrix with gamma.
void BitmapShowingState::TransformRun(const uint16_t* const* planes, int32_t step, uint32_t count, int row, int col,
                                      uint8_t* bgr) const {
  alignas(64) float c[3][kBlock];
  alignas(64) float r[kBlock], g[kBlock], b[kBlock];
  alignas(64) float tr[kBlock], tg[kBlock], tb[kBlock];
  for (uint32_t done = 0; done < count; done += kBlock) {
    const uint32_t n = std::min(kBlock, count - done);
    // at is the block's sample offset in each plane (pixels times step), colAt its column for the
    // black-table phase, and out its first byte at three bytes per pixel.
    const int64_t at = static_cast<int64_t>(done) * step;
    const int colAt = col + static_cast<int>(done);
    uint8_t* out = bgr + 3 * static_cast<size_t>(done);
    if (monochrome) {
      linearization.LinearizeRun(planes[0] + at, step, n, row, colAt, c[0]);
      MonochromeBlock(c[0], n, exposureRamp, toneCurve, encodeGamma, out);
      continue;
    }
    for (int p = 0; p < 3; ++p) {
      linearization.LinearizeRun(planes[p] + at, step, n, row, colAt, c[p]);
      ScaleToWhite(c[p], n, cameraWhite[p]);
    }
    CameraToRamp(c[0], c[1], c[2], cameraToProPhoto, exposureRamp, n, r, g, b);
    if (hueSat.map) {
      // The map reads and writes r, g, b in place; LimitInPlace then pins them.
      RefBaselineHueSatMap(r, g, b, r, g, b, n, *hueSat.map);
      LimitInPlace(r, g, b, n);
    }
    RGBToneRun(r, g, b, tr, tg, tb, n, toneCurve);
    OutputBlock(tr, tg, tb, proPhotoToOutput, encodeGamma, grayOutput, n, out);
  }
}
