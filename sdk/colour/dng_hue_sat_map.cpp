/*
 * Stores the hue/saturation/value delta table as a flat vector, with bounds-checked access and
 * linear blending of two maps of the same size. SetDivisions is the only sizing step and resets
 * the map before checking its arguments, so a rejected size leaves an empty, invalid map.
 * Interpolate returns a new heap map that the caller owns.
 */
#include "sdk/colour/dng_hue_sat_map.h"

#include "sdk/base/dng_errors.h"

namespace {
// Far beyond any real profile (90 x 30 x 30 is typical); guards against hostile dimensions.
constexpr uint64 kMaxEntries = 1u << 22;
}  // namespace

void dng_hue_sat_map::SetDivisions(uint32 hueDivisions, uint32 satDivisions, uint32 valDivisions) {
  fHueDivisions = fSatDivisions = fValDivisions = 0;
  fDeltas.clear();
  if (hueDivisions < 1 || satDivisions < 2 || valDivisions < 1) return;
  // The product is taken in 64 bits so that large division counts cannot wrap before the limit
  // check.
  const uint64 count = (uint64)hueDivisions * satDivisions * valDivisions;
  if (count > kMaxEntries) return;
  fHueDivisions = hueDivisions;
  fSatDivisions = satDivisions;
  fValDivisions = valDivisions;
  fDeltas.assign((size_t)count, HSBModify());
}

bool dng_hue_sat_map::IsNull() const {
  // An empty map counts as invalid, not as null.
  if (!IsValid()) return false;
  const HSBModify none;
  for (const HSBModify& m : fDeltas)
    if (!(m == none)) return false;
  return true;
}

void dng_hue_sat_map::GetDelta(uint32 hueDiv, uint32 satDiv, uint32 valDiv, HSBModify& modify) const {
  // An index outside the divisions is a caller error, so it throws rather than touching memory.
  if (hueDiv >= fHueDivisions || satDiv >= fSatDivisions || valDiv >= fValDivisions) ThrowProgramError("hue/sat index");
  // Flat position, for example, with 90 hue and 30 saturation divisions: (v × 90 + h) × 30 + s.
  modify = fDeltas[Index(hueDiv, satDiv, valDiv)];
}

void dng_hue_sat_map::SetDelta(uint32 hueDiv, uint32 satDiv, uint32 valDiv, const HSBModify& modify) {
  if (hueDiv >= fHueDivisions || satDiv >= fSatDivisions || valDiv >= fValDivisions) ThrowProgramError("hue/sat index");
  fDeltas[Index(hueDiv, satDiv, valDiv)] = modify;
}

bool dng_hue_sat_map::operator==(const dng_hue_sat_map& m) const {
  return fHueDivisions == m.fHueDivisions && fSatDivisions == m.fSatDivisions && fValDivisions == m.fValDivisions &&
         fDeltas == m.fDeltas;
}

dng_hue_sat_map* dng_hue_sat_map::Interpolate(const dng_hue_sat_map& map1, const dng_hue_sat_map& map2,
                                              real64 weight1) {
  if (!map1.IsValid() || !map2.IsValid() || map1.fHueDivisions != map2.fHueDivisions ||
      map1.fSatDivisions != map2.fSatDivisions || map1.fValDivisions != map2.fValDivisions)
    return nullptr;
  // Copying map1 gives the result the shared divisions; weights at or beyond the ends return a
  // plain copy of one map.
  auto* result = new dng_hue_sat_map(map1);
  if (weight1 >= 1.0) return result;
  if (weight1 <= 0.0) {
    *result = map2;
    return result;
  }
  // w2 is derived from w1 so that the two weights always sum to 1.
  const real32 w1 = (real32)weight1, w2 = 1.0f - w1;
  for (size_t i = 0; i < result->fDeltas.size(); i++) {
    const HSBModify& a = map1.fDeltas[i];
    const HSBModify& b = map2.fDeltas[i];
    HSBModify& d = result->fDeltas[i];
    d.fHueShift = w1 * a.fHueShift + w2 * b.fHueShift;
    d.fSatScale = w1 * a.fSatScale + w2 * b.fSatScale;
    d.fValScale = w1 * a.fValScale + w2 * b.fValScale;
  }
  return result;
}
