#pragma once
// A hue/saturation/value table of a camera profile: per (hue, saturation, value) division,
// a hue shift in degrees and saturation and value scales.
#include <vector>

#include "sdk/base/dng_types.h"

class dng_hue_sat_map {
 public:
  struct HSBModify {
    real32 fHueShift = 0.0f;
    real32 fSatScale = 1.0f;
    real32 fValScale = 1.0f;
    bool operator==(const HSBModify& m) const {
      return fHueShift == m.fHueShift && fSatScale == m.fSatScale && fValScale == m.fValScale;
    }
  };

  dng_hue_sat_map() = default;

  // Sizes the map and fills it with no change. Hue needs 1 or more, saturation 2 or more,
  // value 1 or more divisions; anything else (or a table too large) leaves the map invalid.
  void SetDivisions(uint32 hueDivisions, uint32 satDivisions, uint32 valDivisions = 1);
  void GetDivisions(uint32& hueDivisions, uint32& satDivisions, uint32& valDivisions) const {
    hueDivisions = fHueDivisions;
    satDivisions = fSatDivisions;
    valDivisions = fValDivisions;
  }
  uint32 HueDivisions() const { return fHueDivisions; }
  uint32 SatDivisions() const { return fSatDivisions; }
  uint32 ValDivisions() const { return fValDivisions; }

  bool IsValid() const { return !fDeltas.empty(); }
  bool IsNull() const;  // valid, but changes nothing
  uint32 DeltasCount() const { return (uint32)fDeltas.size(); }

  // Entries in file order: value outermost, then hue, saturation innermost.
  const HSBModify* GetConstDeltas() const { return fDeltas.data(); }
  HSBModify* GetDeltas() { return fDeltas.data(); }

  void GetDelta(uint32 hueDiv, uint32 satDiv, uint32 valDiv, HSBModify& modify) const;
  void SetDelta(uint32 hueDiv, uint32 satDiv, uint32 valDiv, const HSBModify& modify);

  bool operator==(const dng_hue_sat_map& m) const;

  // weight1 * map1 + (1 - weight1) * map2; nullptr when the two do not have the same divisions.
  static dng_hue_sat_map* Interpolate(const dng_hue_sat_map& map1, const dng_hue_sat_map& map2, real64 weight1);

 private:
  uint32 Index(uint32 hueDiv, uint32 satDiv, uint32 valDiv) const {
    return (valDiv * fHueDivisions + hueDiv) * fSatDivisions + satDiv;
  }

  uint32 fHueDivisions = 0;
  uint32 fSatDivisions = 0;
  uint32 fValDivisions = 0;
  std::vector<HSBModify> fDeltas;
};
