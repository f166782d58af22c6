/*
 * Builds the lookup tables and parameters behind the per-pixel colour transform, and runs that
 * transform on one pixel. Build makes one of two linearisation forms: black tables with an
 * unshifted 32-bit scale table, or a 16-bit table with the black already folded in. Linearize in
 * the header reads whichever form was built. TransformPixel chains linearisation, the camera-white
 * clip, the camera-to-ProPhoto matrix, the exposure ramp, the optional hue/sat map, the RGB tone
 * and the output matrix with encoding gamma. Values are held within 0 to 1 between the stages.
 */
#include "dng/bitmap_showing.h"

#include <algorithm>
#include <cmath>

#include "sdk/base/dng_errors.h"
#include "sdk/render/dng_reference.h"

namespace {

// lround rounds halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
inline int32_t RoundAway(double x) { return static_cast<int32_t>(std::lround(x)); }

inline float Limit(float x) { return LimitUnit(x); }

inline uint8_t ToByte(float x) { return UnitToByte(x); }

}  // namespace

void LinearizationTables::Build(const LinearizationSource& src) {
  const double w = src.whiteLevel - src.maxBlackLevel;
  if (!(w > 0.0)) ThrowBadFormat("white level not above black level");
  const double s = 1.0 / w;
  fScale = static_cast<float>(s);
  // k turns a raw step into 16-bit output units with 8 fraction bits. Linearize adds 128 and
  // shifts right by 8 to round. With white 4095 and black 0, k is about 4096.94, and raw 4095
  // gives 16776960, then 65535 after the shift.
  const double k = s * 65535.0 * 256.0;
  const int repRows = std::max(1, src.repeatRows);
  const int repCols = std::max(1, src.repeatCols);

  fRows2D = fCols2D = fRows1D = 0;
  fBlack2D.clear();
  fBlack1D.clear();
  // With deltaH, the 2D table spans the whole active width so that each column carries its own
  // delta. Without it, a 2D table is needed only when the black level repeats across columns.
  if (!src.deltaH.empty()) {
    fRows2D = repRows;
    fCols2D = std::max(1, src.activeWidth);
  } else if (repCols > 1) {
    fRows2D = repRows;
    fCols2D = repCols;
  }
  if (fRows2D) {
    fBlack2D.resize(static_cast<size_t>(fRows2D) * fCols2D);
    for (int j = 0; j < fRows2D; ++j)
      for (int c = 0; c < fCols2D; ++c) {
        double v = src.Black(j, c % repCols);
        // Columns past the end of deltaH get no horizontal delta.
        if (!src.deltaH.empty() && c < static_cast<int>(src.deltaH.size())) v += src.deltaH[c];
        fBlack2D[static_cast<size_t>(j) * fCols2D + c] = RoundAway(v * k);
      }
  }

  int rows1 = 0;
  if (!src.deltaV.empty()) rows1 = std::max(1, src.activeHeight);
  else if (!fRows2D && repRows >= 2) rows1 = repRows;
  if (rows1) {
    std::vector<double> entries(rows1, 0.0);
    bool any = false;
    for (int j = 0; j < rows1; ++j) {
      // When a 2D table exists it already holds the black level, so the row table carries only
      // deltaV.
      double v = fRows2D ? 0.0 : src.Black(j % repRows, 0);
      if (!src.deltaV.empty() && j < static_cast<int>(src.deltaV.size())) v += src.deltaV[j];
      entries[j] = v;
      any = any || v != 0.0;
    }
    // A row table of all zeros is dropped, so it adds no per-pixel subtraction.
    if (any) {
      fRows1D = rows1;
      fBlack1D.resize(rows1);
      for (int j = 0; j < rows1; ++j) fBlack1D[j] = RoundAway(entries[j] * k);
    }
  }

  fScale32.clear();
  fScale16.clear();
  fIdentity16 = false;
  // With black tables the black is subtracted per pixel in Linearize. Otherwise black(0,0) is
  // folded into the 16-bit table, clamped and rounded. With white 65535 and black 0, every entry
  // maps to itself.
  if (HasBlackTables()) {
    fScale32.resize(65536);
    for (int j = 0; j < 65536; ++j) fScale32[j] = RoundAway(j * k);
  } else {
    fScale16.resize(65536);
    const double black = src.Black(0, 0);
    fIdentity16 = true;
    for (int j = 0; j < 65536; ++j) {
      double x = (j - black) * s;
      x = x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
      fScale16[j] = static_cast<uint16_t>(x * 65535.0 + 0.5);
      fIdentity16 = fIdentity16 && fScale16[j] == j;
    }
  }
}

void HueSatLookup::Set(std::unique_ptr<dng_hue_sat_map> m) {
  map = std::move(m);
  // An absent or invalid map is cleared, so TransformPixel skips the hue/sat stage.
  if (!map || !map->IsValid()) {
    map.reset();
    return;
  }
  map->GetDivisions(hueDivisions, satDivisions, valDivisions);
  hueScale = hueDivisions < 2 ? 0.0f : static_cast<float>(hueDivisions) / 6.0f;
  satScale = static_cast<float>(satDivisions) - 1.0f;
  valScale = static_cast<float>(valDivisions) - 1.0f;
  maxHueIndex0 = static_cast<int>(hueDivisions) - 1;
  maxSatIndex0 = static_cast<int>(satDivisions) - 2;
  maxValIndex0 = static_cast<int>(valDivisions) - 2;
  hueStep = static_cast<int>(satDivisions);
  valStep = static_cast<int>(hueDivisions * satDivisions);
}

void HueSatLookup::Apply(float r, float g, float b, float& rr, float& gg, float& bb) const {
  RefBaselineHueSatMap(&r, &g, &b, &rr, &gg, &bb, 1, *map);
}

void BaselineRGBTone(float r, float g, float b, float& rr, float& gg, float& bb, const dng_1d_table& table) {
  RGBTone(r, g, b, rr, gg, bb, table);
}

void BitmapShowingState::TransformPixel(const uint16_t* values, int row, int col, uint8_t* bgr) const {
  if (monochrome) {
    float x = Limit(linearization.Linearize(values[0], row, col) / 65535.0f);
    x = Limit(exposureRamp.Interpolate(x));
    x = Limit(toneCurve.Interpolate(x));
    x = Limit(encodeGamma.Interpolate(x));
    bgr[0] = bgr[1] = bgr[2] = ToByte(x);
    return;
  }
  float c[3];
  // Each camera channel is clipped at the camera white before the matrix.
  for (int i = 0; i < 3; ++i) c[i] = std::min(Limit(linearization.Linearize(values[i], row, col) / 65535.0f), cameraWhite[i]);
  const float* m = cameraToProPhoto;
  float r = m[0] * c[0] + m[1] * c[1] + m[2] * c[2];
  float g = m[3] * c[0] + m[4] * c[1] + m[5] * c[2];
  float b = m[6] * c[0] + m[7] * c[1] + m[8] * c[2];
  r = Limit(exposureRamp.Interpolate(Limit(r)));
  g = Limit(exposureRamp.Interpolate(Limit(g)));
  b = Limit(exposureRamp.Interpolate(Limit(b)));
  if (hueSat.map) {
    float r2, g2, b2;
    hueSat.Apply(r, g, b, r2, g2, b2);
    r = Limit(r2);
    g = Limit(g2);
    b = Limit(b2);
  }
  {
    float r2, g2, b2;
    BaselineRGBTone(r, g, b, r2, g2, b2, toneCurve);
    r = Limit(r2);
    g = Limit(g2);
    b = Limit(b2);
  }
  const float* o = proPhotoToOutput;
  float R = Limit(encodeGamma.Interpolate(Limit(o[0] * r + o[1] * g + o[2] * b)));
  // A one-channel output uses only the matrix's first row.
  if (grayOutput) {
    bgr[0] = bgr[1] = bgr[2] = ToByte(R);
    return;
  }
  float G = Limit(encodeGamma.Interpolate(Limit(o[3] * r + o[4] * g + o[5] * b)));
  float B = Limit(encodeGamma.Interpolate(Limit(o[6] * r + o[7] * g + o[8] * b)));
  bgr[0] = ToByte(B);
  bgr[1] = ToByte(G);
  bgr[2] = ToByte(R);
}
