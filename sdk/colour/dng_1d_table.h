#pragma once
// A function sampled at 4096 intervals over 0..1, looked up by linear interpolation.
#include <vector>

#include "sdk/colour/dng_1d_function.h"

class dng_1d_table {
 public:
  static constexpr uint32 kTableBits = 12;
  static constexpr uint32 kTableSize = 1u << kTableBits;

  dng_1d_table() = default;

  void Initialize(const dng_1d_function& function);
  bool IsValid() const { return !fTable.empty(); }

  // Input outside 0..1 (and NaN) is taken at the nearest end.
  real32 Interpolate(real32 x) const {
    if (!(x > 0.0f)) return fTable[0];
    if (!(x < 1.0f)) return fTable[kTableSize];
    const real32 y = x * (real32)kTableSize;
    const uint32 index = (uint32)y;
    const real32 fract = y - (real32)index;
    return fTable[index] + fract * (fTable[index + 1] - fTable[index]);
  }

  const real32* Table() const { return fTable.data(); }

  // 65536 entries: the function at i / 65535, rounded to 16 bits.
  void Expand16(uint16* table16) const;

 private:
  // kTableSize + 2 samples: the extra one lets Interpolate read index + 1 at x just below 1.
  std::vector<real32> fTable;
};
