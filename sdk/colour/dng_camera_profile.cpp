/*
 * Builds a camera profile from stored profile info and serves the values that depend on the white
 * point. SetFromInfo fills a local profile, drops the parts that cannot be used, and commits it
 * only if IsValid passes. The two-illuminant weight, and the hue/saturation map interpolated from
 * it, apply only when HasTwoIlluminants holds.
 */
#include "sdk/colour/dng_camera_profile.h"

#include <cmath>

#include "sdk/colour/dng_light_source.h"
#include "sdk/colour/dng_temperature.h"
#include "sdk/base/dng_point.h"  // dng_shared.h uses it
#include "sdk/tiff/dng_shared.h"

namespace {

bool AllFinite(const dng_matrix& m) {
  for (uint32 r = 0; r < m.Rows(); r++)
    for (uint32 c = 0; c < m.Cols(); c++)
      if (!std::isfinite(m[r][c])) return false;
  return true;
}

// The entries must also be finite, not just the size right.
bool SizeIs(const dng_matrix& m, uint32 rows, uint32 cols) { return m.Rows() == rows && m.Cols() == cols && AllFinite(m); }

// A map from stored float triplets; invalid (empty) when the count does not fit the divisions.
dng_hue_sat_map MapFromData(uint32 hues, uint32 sats, uint32 vals, const std::vector<real32>& data) {
  dng_hue_sat_map map;
  // A count of zero value divisions is treated as one.
  map.SetDivisions(hues, sats, vals ? vals : 1);
  // The data holds three floats for each delta: hue shift, saturation scale and value scale.
  if (!map.IsValid() || data.size() != (size_t)map.DeltasCount() * 3) return dng_hue_sat_map();
  auto* d = map.GetDeltas();
  for (uint32 i = 0; i < map.DeltasCount(); i++) {
    const real32 h = data[3 * i], s = data[3 * i + 1], v = data[3 * i + 2];
    // A single non-finite value discards the whole map.
    if (!std::isfinite(h) || !std::isfinite(s) || !std::isfinite(v)) return dng_hue_sat_map();
    d[i].fHueShift = h;
    d[i].fSatScale = s;
    d[i].fValScale = v;
  }
  return map;
}

}  // namespace

real64 dng_camera_profile::CalibrationTemperature1() const { return IlluminantToTemperature(fCalibrationIlluminant1); }
real64 dng_camera_profile::CalibrationTemperature2() const { return IlluminantToTemperature(fCalibrationIlluminant2); }

bool dng_camera_profile::HasTwoIlluminants() const {
  const real64 t1 = CalibrationTemperature1(), t2 = CalibrationTemperature2();
  // This needs a second colour matrix and two distinct positive calibration temperatures.
  return fColorMatrix2.NotEmpty() && t1 > 0.0 && t2 > 0.0 && t1 != t2;
}

real64 dng_camera_profile::CalibrationWeight1(const dng_xy_coord& white) const {
  if (!HasTwoIlluminants()) return 1.0;
  const real64 t1 = CalibrationTemperature1(), t2 = CalibrationTemperature2();
  const real64 lo = std::min(t1, t2), hi = std::max(t1, t2);
  const real64 t = dng_temperature(white).Temperature();
  real64 weightLow;
  if (t <= lo)
    weightLow = 1.0;
  else if (t >= hi)
    weightLow = 0.0;
  else
    weightLow = (1.0 / t - 1.0 / hi) / (1.0 / lo - 1.0 / hi);
  // The weight belongs to illuminant 1, whichever of the two temperatures is lower.
  return t1 < t2 ? weightLow : 1.0 - weightLow;
}

// The caller owns the map returned; it is null when there is no first map.
dng_hue_sat_map* dng_camera_profile::HueSatMapForWhite(const dng_xy_coord& white) const {
  if (!fHueSatDeltas1.IsValid()) return nullptr;
  if (!fHueSatDeltas2.IsValid() || !HasTwoIlluminants()) return new dng_hue_sat_map(fHueSatDeltas1);
  dng_hue_sat_map* map = dng_hue_sat_map::Interpolate(fHueSatDeltas1, fHueSatDeltas2, CalibrationWeight1(white));
  // If interpolation yields no map, a copy of the first one is used.
  return map ? map : new dng_hue_sat_map(fHueSatDeltas1);
}

bool dng_camera_profile::IsValid(uint32 channels) const {
  if (channels < 1 || channels > kMaxColorPlanes) return false;
  // A single channel may have no colour matrix; if it has one, it must be 1 x 3.
  if (channels == 1) return fColorMatrix1.IsEmpty() || SizeIs(fColorMatrix1, 1, 3);
  if (!SizeIs(fColorMatrix1, channels, 3)) return false;
  if (fColorMatrix2.NotEmpty() && !SizeIs(fColorMatrix2, channels, 3)) return false;
  for (const dng_matrix* m : {&fForwardMatrix1, &fForwardMatrix2, &fReductionMatrix1, &fReductionMatrix2})
    if (m->NotEmpty() && !SizeIs(*m, 3, channels)) return false;
  return true;
}

bool dng_camera_profile::SetFromInfo(const dng_camera_profile_info& info, uint32 colorChannels) {
  // The profile is built in a local, so *this stays as it was when validation fails.
  dng_camera_profile p;
  p.fName = info.fProfileName;
  p.fCalibrationIlluminant1 = info.fCalibrationIlluminant1;
  p.fCalibrationIlluminant2 = info.fCalibrationIlluminant2;
  p.fColorMatrix1 = info.fColorMatrix1;
  p.fColorMatrix2 = info.fColorMatrix2;
  p.fForwardMatrix1 = info.fForwardMatrix1;
  p.fForwardMatrix2 = info.fForwardMatrix2;
  // Reduction matrices only mean something for more than three channels.
  if (colorChannels > 3) {
    p.fReductionMatrix1 = info.fReductionMatrix1;
    p.fReductionMatrix2 = info.fReductionMatrix2;
  }
  // A second forward matrix without a first (or the reverse in a two-illuminant profile) cannot be used.
  if (p.fForwardMatrix1.IsEmpty()) p.fForwardMatrix2.Clear();
  if (p.fColorMatrix2.NotEmpty() && p.fForwardMatrix2.IsEmpty()) p.fForwardMatrix1.Clear();
  if (p.fColorMatrix2.IsEmpty()) p.fForwardMatrix2.Clear();

  p.fHueSatDeltas1 = MapFromData(info.fProfileHues, info.fProfileSats, info.fProfileVals, info.fHueSatDeltas1);
  if (p.fHueSatDeltas1.IsValid())
    p.fHueSatDeltas2 = MapFromData(info.fProfileHues, info.fProfileSats, info.fProfileVals, info.fHueSatDeltas2);
  p.fHueSatMapEncoding = info.fHueSatMapEncoding;
  p.fLookTable = MapFromData(info.fLookTableHues, info.fLookTableSats, info.fLookTableVals, info.fLookTableData);
  p.fLookTableEncoding = info.fLookTableEncoding;

  // The tone curve must rise from (0, 0) to (1, 1); anything else is ignored.
  const std::vector<real32>& tc = info.fToneCurve;
  if (tc.size() >= 4 && tc.size() % 2 == 0) {
    std::vector<std::pair<real64, real64>> pts;
    bool ok = true;
    for (size_t i = 0; i < tc.size(); i += 2) {
      const real64 x = tc[i], y = tc[i + 1];
      // Points are read as x, y pairs, and every value must be finite with x strictly increasing.
      if (!std::isfinite(x) || !std::isfinite(y) || (!pts.empty() && x <= pts.back().first)) ok = false;
      pts.emplace_back(x, y);
    }
    // The curve is kept only when x runs from 0 to 1; y is not checked.
    if (ok && pts.front().first == 0.0 && pts.back().first == 1.0) p.fToneCurve = std::move(pts);
  }

  p.fBaselineExposureOffset = info.fBaselineExposureOffset.As_real64();
  p.fDefaultBlackRender = info.fDefaultBlackRender;
  p.fProfileCalibrationSignature = info.fProfileCalibrationSignature;
  p.fCopyright = info.fProfileCopyright;
  p.fEmbedPolicy = info.fEmbedPolicy;
  p.fWasReadFromDNG = true;
  if (!p.IsValid(colorChannels)) return false;
  *this = std::move(p);
  return true;
}
