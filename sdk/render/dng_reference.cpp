/*
 * Reference colour steps on planar real32 runs: each takes separate source and destination
 * pointers per channel plus a pixel count, and most clip results to 0..1. The hue/sat map converts
 * each pixel to HSV, interpolates shift and scale factors from a three-dimensional table, and
 * converts back. The RGB tone curve maps the largest and smallest channel and keeps the middle one
 * at its relative position. Both have AVX2 forms that handle whole groups of eight and return how
 * many pixels they did; the scalar loops finish the rest and define the results the vector code
 * reproduces with masks instead of branches.
 */
#include "sdk/render/dng_reference.h"

#include <algorithm>
#include <cmath>

#include "sdk/base/dng_errors.h"

namespace {

inline real32 Limit(real32 x) { return Pin_real32(x); }

// Precomputed lookup geometry of a hue/sat map.
struct HueSatLookup {
  uint32 hueDivisions, satDivisions, valDivisions;
  real32 hueScale, satScale, valScale;
  int32 maxHueIndex0, maxSatIndex0, maxValIndex0;
  int32 hueStep, valStep;

  // Entries are laid out with saturation varying fastest, then hue, then value slice: index = v *
  // valStep + h * hueStep + s. With 90 hue, 30 saturation and 1 value division, hueScale is 15,
  // satScale 29, maxHueIndex0 89, maxSatIndex0 28, hueStep 30 and valStep 2700. Fewer than 2 hue
  // divisions give hueScale 0, so every pixel uses hue column 0.
  explicit HueSatLookup(const dng_hue_sat_map& lut) {
    lut.GetDivisions(hueDivisions, satDivisions, valDivisions);
    hueScale = hueDivisions < 2 ? 0.0f : (real32)hueDivisions / 6.0f;
    satScale = (real32)(satDivisions - 1);
    valScale = (real32)(valDivisions - 1);
    maxHueIndex0 = (int32)hueDivisions - 1;
    maxSatIndex0 = (int32)satDivisions - 2;
    maxValIndex0 = (int32)valDivisions - 2;
    hueStep = (int32)satDivisions;
    valStep = (int32)(hueDivisions * satDivisions);
  }
};

// fb is the weight of b: fb = 0.25 gives three quarters of a and one quarter of b in each of the
// three fields.
inline void Blend(const dng_hue_sat_map::HSBModify& a, const dng_hue_sat_map::HSBModify& b, real32 fb, real32& h,
                  real32& s, real32& v) {
  const real32 fa = 1.0f - fb;
  h = fa * a.fHueShift + fb * b.fHueShift;
  s = fa * a.fSatScale + fb * b.fSatScale;
  v = fa * a.fValScale + fb * b.fValScale;
}

// Bilinear over hue (wrapping) and saturation within one value slice.
inline void LookupSlice(const dng_hue_sat_map::HSBModify* slice, const HueSatLookup& k, real32 hScaled,
                        real32 sScaled, real32& hueShift, real32& satScale, real32& valScale) {
  // The casts truncate. Saturation is held to one below its last index so that s0 + 1 exists: with
  // 30 divisions, s = 1 gives sScaled 29, s0 28 and sf 1, which selects the top entry exactly. At
  // the last hue column h1 wraps to 0, so with 6 hue divisions hScaled 5.4 blends column 5 toward
  // column 0 with hf 0.4.
  int32 h0 = (int32)hScaled;
  int32 s0 = (int32)sScaled;
  s0 = std::min(s0, k.maxSatIndex0);
  int32 h1 = h0 + 1;
  if (h0 >= k.maxHueIndex0) {
    h0 = k.maxHueIndex0;
    h1 = 0;
  }
  const real32 hf = hScaled - (real32)h0;
  const real32 sf = sScaled - (real32)s0;
  const auto* e00 = slice + h0 * k.hueStep + s0;
  const auto* e10 = slice + h1 * k.hueStep + s0;
  real32 ha, sa, va, hb, sb, vb;
  Blend(e00[0], e10[0], hf, ha, sa, va);
  Blend(e00[1], e10[1], hf, hb, sb, vb);
  // e00[1] and e10[1] are the next saturation entries, so the two Blend calls give the
  // hue-interpolated values at s0 and s0 + 1, and these lines then interpolate between them by sf.
  hueShift = ha + sf * (hb - ha);
  satScale = sa + sf * (sb - sa);
  valScale = va + sf * (vb - va);
}

#if TAV_HAVE_AVX2
// Pin_real32 on eight values: x < 0 gives 0, x > 1 gives 1, anything else (NaN, -0) stays.
TAV_AVX2 inline __m256 Pin8(__m256 x) {
  // The comparisons are ordered, so they are false for NaN, and NaN passes both selections
  // unchanged, as the comment states.
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  const __m256 high = Pick8(_mm256_cmp_ps(x, one, _CMP_GT_OQ), one, x);
  return Pick8(_mm256_cmp_ps(x, zero, _CMP_LT_OQ), zero, high);
}

// Lanes whose sector equals n become all-ones bits, giving a float mask for Pick8.
TAV_AVX2 inline __m256 SectorIs8(__m256i sector, int n) {
  return _mm256_castsi256_ps(_mm256_cmpeq_epi32(sector, _mm256_set1_epi32(n)));
}

// LookupSlice on eight pixels, each in the slice that starts `slice` floats into the deltas (read
// as floats, three to an entry).
TAV_AVX2 inline void LookupSlice8(const real32* deltas, __m256i slice, const HueSatLookup& k, __m256 hScaled,
                                  __m256 sScaled, __m256& hueShift, __m256& satScale, __m256& valScale) {
  __m256i h0 = _mm256_cvttps_epi32(hScaled);
  const __m256i s0 = _mm256_min_epi32(_mm256_cvttps_epi32(sScaled), _mm256_set1_epi32(k.maxSatIndex0));
  const __m256i maxHue = _mm256_set1_epi32(k.maxHueIndex0);
  // wrap marks h0 >= maxHueIndex0, as the scalar test does; in those lanes h1 is zeroed by the
  // andnot and h0 is replaced by the maximum before hf is taken.
  const __m256i wrap = _mm256_or_si256(_mm256_cmpgt_epi32(h0, maxHue), _mm256_cmpeq_epi32(h0, maxHue));
  const __m256i h1 = _mm256_andnot_si256(wrap, _mm256_add_epi32(h0, _mm256_set1_epi32(1)));
  h0 = _mm256_blendv_epi8(h0, maxHue, wrap);
  const __m256 hf = _mm256_sub_ps(hScaled, _mm256_cvtepi32_ps(h0));
  const __m256 sf = _mm256_sub_ps(sScaled, _mm256_cvtepi32_ps(s0));
  const __m256i step = _mm256_set1_epi32(k.hueStep), three = _mm256_set1_epi32(3);
  // Float indices of the entries at (h0, s0) and (h1, s0); the next saturation is 3 floats on.
  const __m256i e00 =
      _mm256_add_epi32(slice, _mm256_mullo_epi32(_mm256_add_epi32(_mm256_mullo_epi32(h0, step), s0), three));
  // Indices count floats, not entries: with hueStep 30, h1 2 and s0 5 the entry is 65 and the
  // float index is slice + 195.
  const __m256i e10 =
      _mm256_add_epi32(slice, _mm256_mullo_epi32(_mm256_add_epi32(_mm256_mullo_epi32(h1, step), s0), three));
  const __m256 fa = _mm256_sub_ps(_mm256_set1_ps(1.0f), hf);
  // Each corner's two neighbouring entries are six floats in a row: hue, sat, val at s0, then at
  // s0 + 1, read as three pairs.
  __m256 a[6], b[6];
  // a[0..2] are the hue, saturation and value fields at s0 and a[3..5] those at s0 + 1, the vector
  // form of e00[0] and e00[1]; b holds the same fields for e10.
  GatherPair8(deltas, e00, a[0], a[1]);
  GatherPair8(deltas, _mm256_add_epi32(e00, _mm256_set1_epi32(2)), a[2], a[3]);
  GatherPair8(deltas, _mm256_add_epi32(e00, _mm256_set1_epi32(4)), a[4], a[5]);
  GatherPair8(deltas, e10, b[0], b[1]);
  GatherPair8(deltas, _mm256_add_epi32(e10, _mm256_set1_epi32(2)), b[2], b[3]);
  GatherPair8(deltas, _mm256_add_epi32(e10, _mm256_set1_epi32(4)), b[4], b[5]);
  __m256 out[3];
  // Each field is blended across hue in Blend's order, fa * a + hf * b, and then across
  // saturation, as LookupSlice does.
  for (int field = 0; field < 3; ++field) {
    const __m256 lo = _mm256_add_ps(_mm256_mul_ps(fa, a[field]), _mm256_mul_ps(hf, b[field]));
    const __m256 hi = _mm256_add_ps(_mm256_mul_ps(fa, a[field + 3]), _mm256_mul_ps(hf, b[field + 3]));
    out[field] = _mm256_add_ps(lo, _mm256_mul_ps(sf, _mm256_sub_ps(hi, lo)));
  }
  hueShift = out[0];
  satScale = out[1];
  valScale = out[2];
}

// RefBaselineHueSatMap without encoding tables on eight pixels at a time, every step as the
// scalar loop computes it (branches become selections); returns how many pixels it did.
TAV_AVX2 uint32 HueSatMap8(const real32* sR, const real32* sG, const real32* sB, real32* dR, real32* dG, real32* dB,
                           uint32 count, const dng_hue_sat_map& lut, const HueSatLookup& k) {
  // The assertion is what lets the HSBModify array be indexed as plain floats, three per entry.
  static_assert(sizeof(dng_hue_sat_map::HSBModify) == 3 * sizeof(real32), "entries are three floats");
  const real32* deltas = reinterpret_cast<const real32*>(lut.GetConstDeltas());
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), six = _mm256_set1_ps(6.0f);
  uint32 j = 0;
  // Only whole groups of eight are done here; the returned j leaves the last 0 to 7 pixels to the
  // scalar loop.
  for (; j + 8 <= count; j += 8) {
    const __m256 r = _mm256_loadu_ps(sR + j), g = _mm256_loadu_ps(sG + j), b = _mm256_loadu_ps(sB + j);
    // std::max (a < b ? b : a) and std::min (b < a ? b : a) in the scalar code's operand order.
    const __m256 mx = _mm256_max_ps(_mm256_max_ps(b, g), r);
    const __m256 mn = _mm256_min_ps(_mm256_min_ps(b, g), r);
    const __m256 gap = _mm256_sub_ps(mx, mn);
    __m256 v = mx;
    // chroma replaces the scalar if. The divisions still run in every lane, even where gap is 0,
    // but ANDing with the mask turns h and s into 0.0f wherever chroma is false.
    const __m256 chroma = _mm256_and_ps(_mm256_cmp_ps(gap, zero, _CMP_GT_OQ), _mm256_cmp_ps(mx, zero, _CMP_GT_OQ));
    __m256 hr = _mm256_div_ps(_mm256_sub_ps(g, b), gap);
    hr = Pick8(_mm256_cmp_ps(hr, zero, _CMP_LT_OQ), _mm256_add_ps(hr, six), hr);
    const __m256 hg = _mm256_add_ps(_mm256_set1_ps(2.0f), _mm256_div_ps(_mm256_sub_ps(b, r), gap));
    const __m256 hb = _mm256_add_ps(_mm256_set1_ps(4.0f), _mm256_div_ps(_mm256_sub_ps(r, g), gap));
    // Red equal to the maximum is tested first and green second, so ties resolve as in the scalar
    // if/else chain.
    const __m256 hAny = Pick8(_mm256_cmp_ps(r, mx, _CMP_EQ_OQ), hr, Pick8(_mm256_cmp_ps(g, mx, _CMP_EQ_OQ), hg, hb));
    __m256 h = _mm256_and_ps(hAny, chroma);
    __m256 s = _mm256_and_ps(_mm256_div_ps(gap, mx), chroma);

    __m256 hueShift, satScale, valScale;
    const __m256 hScaled = _mm256_mul_ps(h, _mm256_set1_ps(k.hueScale));
    const __m256 sScaled = _mm256_mul_ps(Pin8(s), _mm256_set1_ps(k.satScale));
    // valDivisions is the same for every lane, so this branch is taken uniformly across the group.
    if (k.valDivisions < 2) {
      LookupSlice8(deltas, _mm256_setzero_si256(), k, hScaled, sScaled, hueShift, satScale, valScale);
    } else {
      const __m256 vScaled = _mm256_mul_ps(Pin8(v), _mm256_set1_ps(k.valScale));
      const __m256i v0 = _mm256_min_epi32(_mm256_cvttps_epi32(vScaled), _mm256_set1_epi32(k.maxValIndex0));
      const __m256 vf = _mm256_sub_ps(vScaled, _mm256_cvtepi32_ps(v0));
      // One value slice is valStep entries, which is 3 * valStep floats; first is where slice v0
      // starts and first + sliceFloats is slice v0 + 1.
      const __m256i sliceFloats = _mm256_set1_epi32(3 * k.valStep);
      const __m256i first = _mm256_mullo_epi32(v0, sliceFloats);
      __m256 h0, s0, l0, h1, s1, l1;
      LookupSlice8(deltas, first, k, hScaled, sScaled, h0, s0, l0);
      LookupSlice8(deltas, _mm256_add_epi32(first, sliceFloats), k, hScaled, sScaled, h1, s1, l1);
      hueShift = _mm256_add_ps(h0, _mm256_mul_ps(vf, _mm256_sub_ps(h1, h0)));
      satScale = _mm256_add_ps(s0, _mm256_mul_ps(vf, _mm256_sub_ps(s1, s0)));
      valScale = _mm256_add_ps(l0, _mm256_mul_ps(vf, _mm256_sub_ps(l1, l0)));
    }

    // Hue shifts are in degrees and hue runs 0..6, so 360 degrees is 6 units and a shift of 30
    // adds 0.5. A single wrap in each direction follows the scalar code.
    h = _mm256_add_ps(h, _mm256_mul_ps(hueShift, _mm256_set1_ps(6.0f / 360.0f)));
    h = Pick8(_mm256_cmp_ps(h, zero, _CMP_LT_OQ), _mm256_add_ps(h, six), h);
    h = Pick8(_mm256_cmp_ps(h, six, _CMP_GE_OQ), _mm256_sub_ps(h, six), h);
    s = _mm256_min_ps(one, _mm256_mul_ps(s, satScale));  // std::min(x, 1): 1 < x ? 1 : x
    v = Pin8(_mm256_mul_ps(v, valScale));

    // Sector is truncated and held to at most 5, as in the scalar code. The nested Pick8 chains
    // replace the switch, and lanes that match none of c0 to c4 take sector 5's values.
    const __m256i sector = _mm256_min_epi32(_mm256_cvttps_epi32(h), _mm256_set1_epi32(5));
    const __m256 f = _mm256_sub_ps(h, _mm256_cvtepi32_ps(sector));
    const __m256 p = _mm256_mul_ps(v, _mm256_sub_ps(one, s));
    const __m256 q = _mm256_mul_ps(v, _mm256_sub_ps(one, _mm256_mul_ps(s, f)));
    const __m256 t = _mm256_mul_ps(v, _mm256_sub_ps(one, _mm256_mul_ps(s, _mm256_sub_ps(one, f))));
    const __m256 c0 = SectorIs8(sector, 0), c1 = SectorIs8(sector, 1), c2 = SectorIs8(sector, 2);
    const __m256 c3 = SectorIs8(sector, 3), c4 = SectorIs8(sector, 4);  // anything else: sector 5
    __m256 rr = Pick8(c0, v, Pick8(c1, q, Pick8(c2, p, Pick8(c3, p, Pick8(c4, t, v)))));
    __m256 gg = Pick8(c0, t, Pick8(c1, v, Pick8(c2, v, Pick8(c3, q, p))));
    __m256 bb = Pick8(c0, p, Pick8(c1, p, Pick8(c2, t, Pick8(c3, v, Pick8(c4, v, q)))));
    // Lanes with no saturation left become grey at v, matching the scalar else branch.
    const __m256 colour = _mm256_cmp_ps(s, zero, _CMP_GT_OQ);
    _mm256_storeu_ps(dR + j, Pick8(colour, rr, v));
    _mm256_storeu_ps(dG + j, Pick8(colour, gg, v));
    _mm256_storeu_ps(dB + j, Pick8(colour, bb, v));
  }
  return j;
}
#endif

}  // namespace

// The input is clipped before the table lookup and the result is clipped again after it.
void RefBaseline1DTable(const real32* sPtr, real32* dPtr, uint32 count, const dng_1d_table& table) {
  for (uint32 i = 0; i < count; i++) dPtr[i] = Limit(table.Interpolate(Limit(sPtr[i])));
}

void RefBaselineABCtoRGB(const real32* sPtrA, const real32* sPtrB, const real32* sPtrC, real32* dPtrR, real32* dPtrG,
                         real32* dPtrB, uint32 count, const dng_vector& cameraWhite, const dng_matrix& cameraToRGB) {
  // Each camera channel is clipped to 0..1 and then to its white level before the matrix; with a
  // white of 0.8, an input of 0.95 enters as 0.8. The three outputs are clipped to 0..1 again.
  if (cameraWhite.Count() != 3 || cameraToRGB.Rows() != 3 || cameraToRGB.Cols() != 3) ThrowProgramError("ABC to RGB");
  const real32 w0 = (real32)cameraWhite[0], w1 = (real32)cameraWhite[1], w2 = (real32)cameraWhite[2];
  real32 m[3][3];
  for (uint32 r = 0; r < 3; r++)
    for (uint32 c = 0; c < 3; c++) m[r][c] = (real32)cameraToRGB[r][c];
  for (uint32 i = 0; i < count; i++) {
    const real32 a = std::min(Limit(sPtrA[i]), w0);
    const real32 b = std::min(Limit(sPtrB[i]), w1);
    const real32 c = std::min(Limit(sPtrC[i]), w2);
    dPtrR[i] = Limit(m[0][0] * a + m[0][1] * b + m[0][2] * c);
    dPtrG[i] = Limit(m[1][0] * a + m[1][1] * b + m[1][2] * c);
    dPtrB[i] = Limit(m[2][0] * a + m[2][1] * b + m[2][2] * c);
  }
}

void RefBaselineABCDtoRGB(const real32* sPtrA, const real32* sPtrB, const real32* sPtrC, const real32* sPtrD,
                          real32* dPtrR, real32* dPtrG, real32* dPtrB, uint32 count, const dng_vector& cameraWhite,
                          const dng_matrix& cameraToRGB) {
  // The four-channel form requires a 4-entry white and a 3x4 matrix and clips each of the four
  // inputs the same way.
  if (cameraWhite.Count() != 4 || cameraToRGB.Rows() != 3 || cameraToRGB.Cols() != 4)
    ThrowProgramError("ABCD to RGB");
  real32 w[4], m[3][4];
  for (uint32 c = 0; c < 4; c++) {
    w[c] = (real32)cameraWhite[c];
    for (uint32 r = 0; r < 3; r++) m[r][c] = (real32)cameraToRGB[r][c];
  }
  for (uint32 i = 0; i < count; i++) {
    const real32 x[4] = {std::min(Limit(sPtrA[i]), w[0]), std::min(Limit(sPtrB[i]), w[1]),
                         std::min(Limit(sPtrC[i]), w[2]), std::min(Limit(sPtrD[i]), w[3])};
    real32* d[3] = {dPtrR, dPtrG, dPtrB};
    for (uint32 r = 0; r < 3; r++)
      d[r][i] = Limit(m[r][0] * x[0] + m[r][1] * x[1] + m[r][2] * x[2] + m[r][3] * x[3]);
  }
}

void RefBaselineHueSatMap(const real32* sPtrR, const real32* sPtrG, const real32* sPtrB, real32* dPtrR,
                          real32* dPtrG, real32* dPtrB, uint32 count, const dng_hue_sat_map& lut,
                          const dng_1d_table* encodeTable, const dng_1d_table* decodeTable) {
  // Throws on an invalid map, before any output is written.
  if (!lut.IsValid()) ThrowProgramError("hue/sat map");
  const HueSatLookup k(lut);
  const auto* deltas = lut.GetConstDeltas();
  // The encode and decode tables apply only when both are given and the map has at least two value
  // slices. In that case the vector path is skipped and j starts at 0, so the scalar loop does
  // every pixel.
  const bool useTables = encodeTable && decodeTable && k.valDivisions >= 2;

  // The AVX2 form has no encoding tables.
  uint32 j = useTables ? 0 : TAV_AVX2_DONE(HueSatMap8(sPtrR, sPtrG, sPtrB, dPtrR, dPtrG, dPtrB, count, lut, k));
  for (; j < count; j++) {
    const real32 r = sPtrR[j], g = sPtrG[j], b = sPtrB[j];

    // RGB to HSV, hue in 0..6.
    real32 h, s, v;
    {
      // For example, r 0.8, g 0.4 and b 0.2 give mx 0.8, gap 0.6, h = (0.4 - 0.2) / 0.6 ≈ 0.333, s
      // 0.75 and v 0.8.
      const real32 mx = std::max(r, std::max(g, b));
      const real32 mn = std::min(r, std::min(g, b));
      const real32 gap = mx - mn;
      v = mx;
      // Pixels with no spread, or whose largest channel is 0 or below, get hue and saturation 0
      // and take the grey branch when converted back.
      if (gap > 0.0f && mx > 0.0f) {
        if (r == mx) {
          h = (g - b) / gap;
          if (h < 0.0f) h += 6.0f;
        } else if (g == mx) {
          h = 2.0f + (b - r) / gap;
        } else {
          h = 4.0f + (r - g) / gap;
        }
        s = gap / mx;
      } else {
        h = 0.0f;
        s = 0.0f;
      }
    }
    // The encoded value chooses the value slices, and v * valScale is decoded again below, so the
    // tables shape only the value channel.
    if (useTables) v = encodeTable->Interpolate(Limit(v));

    real32 hueShift, satScale, valScale;
    const real32 hScaled = h * k.hueScale;
    const real32 sScaled = Limit(s) * k.satScale;
    // With a single value slice, only the bilinear hue/saturation lookup is done.
    if (k.valDivisions < 2) {
      LookupSlice(deltas, k, hScaled, sScaled, hueShift, satScale, valScale);
    } else {
      const real32 vScaled = Limit(v) * k.valScale;
      // v0 is held to valDivisions - 2 so that slice v0 + 1 exists; v = 1 then gives vf = 1, which
      // selects the top slice exactly.
      const int32 v0 = std::min((int32)vScaled, k.maxValIndex0);
      const real32 vf = vScaled - (real32)v0;
      real32 h0, s0, l0, h1, s1, l1;
      LookupSlice(deltas + v0 * k.valStep, k, hScaled, sScaled, h0, s0, l0);
      LookupSlice(deltas + (v0 + 1) * k.valStep, k, hScaled, sScaled, h1, s1, l1);
      hueShift = h0 + vf * (h1 - h0);
      satScale = s0 + vf * (s1 - s0);
      valScale = l0 + vf * (l1 - l0);
    }

    h += hueShift * (6.0f / 360.0f);
    if (h < 0.0f) h += 6.0f;
    if (h >= 6.0f) h -= 6.0f;
    // Saturation is capped at 1 but not clipped below, while value is clipped to 0..1.
    s = std::min(s * satScale, 1.0f);
    v = Limit(v * valScale);
    if (useTables) v = decodeTable->Interpolate(v);

    // HSV back to RGB.
    real32 rr, gg, bb;
    if (s > 0.0f) {
      // For h = 1.25, sector is 1 and f is 0.25, so red takes q, green v and blue p.
      int32 sector = (int32)h;
      if (sector > 5) sector = 5;
      const real32 f = h - (real32)sector;
      const real32 p = v * (1.0f - s);
      const real32 q = v * (1.0f - s * f);
      const real32 t = v * (1.0f - s * (1.0f - f));
      switch (sector) {
        case 0: rr = v; gg = t; bb = p; break;
        case 1: rr = q; gg = v; bb = p; break;
        case 2: rr = p; gg = v; bb = t; break;
        case 3: rr = p; gg = q; bb = v; break;
        case 4: rr = t; gg = p; bb = v; break;
        default: rr = v; gg = p; bb = q; break;
      }
    } else {
      rr = gg = bb = v;
    }
    dPtrR[j] = rr;
    dPtrG[j] = gg;
    dPtrB[j] = bb;
  }
}

// Maps the largest and smallest channel through the table and places the middle one at the same
// fraction between them. For r 0.6, g 0.4, b 0.2 with a table sending 0.6 to 0.7 and 0.2 to 0.1,
// green sits halfway and becomes 0.4. Every branch that calls middle has hi strictly above lo, and
// equal channels end in the r >= g == b branch, so middle is never given hi equal to lo there.
void RGBTone(real32 r, real32 g, real32 b, real32& rr, real32& gg, real32& bb, const dng_1d_table& table) {
  // Map the largest and smallest; place the middle between them as it was before.
  auto tone = [&](real32 x) { return table.Interpolate(x); };
  auto middle = [](real32 lo2, real32 hi2, real32 lo, real32 mid, real32 hi) {
    return lo2 + (hi2 - lo2) * (mid - lo) / (hi - lo);
  };
  if (r >= g) {
    if (g > b) {  // r >= g > b
      rr = tone(r);
      bb = tone(b);
      gg = middle(bb, rr, b, g, r);
    } else if (b > r) {  // b > r >= g
      bb = tone(b);
      gg = tone(g);
      rr = middle(gg, bb, g, r, b);
    } else if (b > g) {  // r >= b > g
      rr = tone(r);
      gg = tone(g);
      bb = middle(gg, rr, g, b, r);
    } else {  // r >= g == b
      rr = tone(r);
      gg = tone(g);
      bb = gg;
    }
  } else {
    if (r >= b) {  // g > r >= b
      gg = tone(g);
      bb = tone(b);
      rr = middle(bb, gg, b, r, g);
    } else if (b > g) {  // b > g > r
      bb = tone(b);
      rr = tone(r);
      gg = middle(rr, bb, r, g, b);
    } else {  // g >= b > r
      gg = tone(g);
      rr = tone(r);
      bb = middle(rr, gg, r, b, g);
    }
  }
}

void RefBaselineRGBTone(const real32* sPtrR, const real32* sPtrG, const real32* sPtrB, real32* dPtrR, real32* dPtrG,
                        real32* dPtrB, uint32 count, const dng_1d_table& table) {
  // Through local blocks, so that the loop may vectorise even when the caller works in place.
  constexpr uint32 kBlock = 256;
  // Six blocks of 256 floats live on the stack, 6 KiB in all.
  alignas(64) real32 r[kBlock], g[kBlock], b[kBlock], rr[kBlock], gg[kBlock], bb[kBlock];
  for (uint32 done = 0; done < count; done += kBlock) {
    // The last pass takes the remainder: a count of 600 runs blocks of 256, 256 and 88.
    const uint32 n = std::min(kBlock, count - done);
    std::copy_n(sPtrR + done, n, r);
    std::copy_n(sPtrG + done, n, g);
    std::copy_n(sPtrB + done, n, b);
    RGBToneRun(r, g, b, rr, gg, bb, n, table);
    std::copy_n(rr, n, dPtrR + done);
    std::copy_n(gg, n, dPtrG + done);
    std::copy_n(bb, n, dPtrB + done);
  }
}

namespace {

#if TAV_HAVE_AVX2
// RGBToneRun's selection on eight pixels at a time; returns how many pixels it did.
TAV_AVX2 uint32 RGBToneRun8(const real32* sR, const real32* sG, const real32* sB, real32* dR, real32* dG, real32* dB,
                            uint32 count, const dng_1d_table& table) {
  uint32 i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256 r = _mm256_loadu_ps(sR + i), g = _mm256_loadu_ps(sG + i), b = _mm256_loadu_ps(sB + i);
    // These are the scalar loop's five comparisons as lane masks. AndNot8(x, y) keeps x where y is
    // false, so each case mask reads as in the scalar booleans.
    const __m256 rg = _mm256_cmp_ps(r, g, _CMP_GE_OQ), gb = _mm256_cmp_ps(g, b, _CMP_GT_OQ);
    const __m256 br = _mm256_cmp_ps(b, r, _CMP_GT_OQ), bg = _mm256_cmp_ps(b, g, _CMP_GT_OQ);
    const __m256 rb = _mm256_cmp_ps(r, b, _CMP_GE_OQ);
    const __m256 c1 = _mm256_and_ps(rg, gb);
    const __m256 rest = AndNot8(AndNot8(rg, gb), br);  // rg && !gb && !br
    const __m256 c2 = _mm256_and_ps(AndNot8(rg, gb), br);
    const __m256 c3 = _mm256_and_ps(rest, bg);
    const __m256 c4 = AndNot8(rest, bg);
    const __m256 c5 = AndNot8(rb, rg);                      // !rg && rb
    const __m256 c6 = AndNot8(AndNot8(bg, rg), rb);          // !rg && !rb && bg
    const __m256 rHi = _mm256_or_ps(_mm256_or_ps(c1, c3), c4), bHi = _mm256_or_ps(c2, c6);
    // ANDing all-ones with not-rg and then not-rb gives rLo = !rg && !rb, which needs no case
    // mask.
    const __m256 rLo = AndNot8(AndNot8(_mm256_castsi256_ps(_mm256_set1_epi32(-1)), rg), rb);
    const __m256 bLo = _mm256_or_ps(c1, c5);
    const __m256 rMid = _mm256_or_ps(c2, c5), gMid = _mm256_or_ps(c1, c6);
    const __m256 hi = Pick8(rHi, r, Pick8(bHi, b, g));
    const __m256 lo = Pick8(rLo, r, Pick8(bLo, b, g));
    const __m256 mid = Pick8(rMid, r, Pick8(gMid, g, b));
    const __m256 hi2 = table.InterpolateSelect8(hi);
    const __m256 lo2 = table.InterpolateSelect8(lo);
    // between is computed in every lane, including r >= g == b lanes where hi - lo may be 0; Pick8
    // then replaces it there with lo2, in place of the scalar ternary.
    const __m256 between = _mm256_add_ps(
        lo2, _mm256_div_ps(_mm256_mul_ps(_mm256_sub_ps(hi2, lo2), _mm256_sub_ps(mid, lo)), _mm256_sub_ps(hi, lo)));
    const __m256 mid2 = Pick8(c4, lo2, between);
    // Green is highest where neither red nor blue is, and lowest where neither is lowest, so the
    // Pick8 calls below take these masks with their arguments swapped.
    const __m256 gHi = _mm256_or_ps(rHi, bHi), gLo = _mm256_or_ps(rLo, bLo);  // negated below
    _mm256_storeu_ps(dR + i, Pick8(rHi, hi2, Pick8(rLo, lo2, mid2)));
    _mm256_storeu_ps(dG + i, Pick8(gHi, Pick8(gLo, mid2, lo2), hi2));
    _mm256_storeu_ps(dB + i, Pick8(bHi, hi2, Pick8(bLo, lo2, mid2)));
  }
  return i;
}
#endif

}  // namespace

// The pointers are declared __restrict, so sources and destinations must not overlap;
// RefBaselineRGBTone meets this by copying through its own blocks.
void RGBToneRun(const real32* __restrict sR, const real32* __restrict sG, const real32* __restrict sB,
                real32* __restrict dR, real32* __restrict dG, real32* __restrict dB, uint32 count,
                const dng_1d_table& table) {
  uint32 i = TAV_AVX2_DONE(RGBToneRun8(sR, sG, sB, dR, dG, dB, count, table));
  // RGBTone's decision tree, its seven cases found by the same comparisons; each channel is then
  // the highest, the lowest or the middle one, and the middle keeps RGBTone's arithmetic (in the
  // case r >= g == b blue takes green's table value).
  for (; i < count; i++) {
    // Each pixel gets exactly one channel as highest, one as lowest and one as middle: in every
    // case, exactly one of rHi, bHi and neither holds, and the same is true for lo and mid.
    const real32 r = sR[i], g = sG[i], b = sB[i];
    const bool rg = r >= g, gb = g > b, br = b > r, bg = b > g, rb = r >= b;
    const bool c1 = rg && gb;                 // r >= g > b
    const bool c2 = rg && !gb && br;          // b > r >= g
    const bool c3 = rg && !gb && !br && bg;   // r >= b > g
    const bool c4 = rg && !gb && !br && !bg;  // r >= g == b
    const bool c5 = !rg && rb;                // g > r >= b
    const bool c6 = !rg && !rb && bg;         // b > g > r
    const bool rHi = c1 || c3 || c4, bHi = c2 || c6;
    const bool rLo = !rg && !rb, bLo = c1 || c5;
    const bool rMid = c2 || c5, gMid = c1 || c6;
    const real32 hi = rHi ? r : (bHi ? b : g);
    const real32 lo = rLo ? r : (bLo ? b : g);
    const real32 mid = rMid ? r : (gMid ? g : b);
    const real32 hi2 = table.InterpolateSelect(hi);
    const real32 lo2 = table.InterpolateSelect(lo);
    // In the r >= g == b case, lo and mid are both green and blue, so mid2 is lo2 without dividing
    // by hi - lo, which would be 0 when all three channels are equal.
    const real32 mid2 = c4 ? lo2 : lo2 + (hi2 - lo2) * (mid - lo) / (hi - lo);
    dR[i] = rHi ? hi2 : (rLo ? lo2 : mid2);
    dG[i] = (!rHi && !bHi) ? hi2 : ((!rLo && !bLo) ? lo2 : mid2);
    dB[i] = bHi ? hi2 : (bLo ? lo2 : mid2);
  }
}

void RefBaselineRGBtoRGB(const real32* sPtrR, const real32* sPtrG, const real32* sPtrB, real32* dPtrR, real32* dPtrG,
                         real32* dPtrB, uint32 count, const dng_matrix& matrix) {
  if (matrix.Rows() != 3 || matrix.Cols() != 3) ThrowProgramError("RGB to RGB");
  real32 m[3][3];
  for (uint32 r = 0; r < 3; r++)
    for (uint32 c = 0; c < 3; c++) m[r][c] = (real32)matrix[r][c];
  // Inputs are not clipped here; only the matrix results are clipped to 0..1.
  for (uint32 i = 0; i < count; i++) {
    const real32 r = sPtrR[i], g = sPtrG[i], b = sPtrB[i];
    dPtrR[i] = Limit(m[0][0] * r + m[0][1] * g + m[0][2] * b);
    dPtrG[i] = Limit(m[1][0] * r + m[1][1] * g + m[1][2] * b);
    dPtrB[i] = Limit(m[2][0] * r + m[2][1] * g + m[2][2] * b);
  }
}

// The matrix must be a single row of three weights, giving one clipped grey value per pixel.
void RefBaselineRGBtoGray(const real32* sPtrR, const real32* sPtrG, const real32* sPtrB, real32* dPtrG, uint32 count,
                          const dng_matrix& matrix) {
  if (matrix.Rows() != 1 || matrix.Cols() != 3) ThrowProgramError("RGB to gray");
  const real32 m0 = (real32)matrix[0][0], m1 = (real32)matrix[0][1], m2 = (real32)matrix[0][2];
  for (uint32 i = 0; i < count; i++) dPtrG[i] = Limit(m0 * sPtrR[i] + m1 * sPtrG[i] + m2 * sPtrB[i]);
}
