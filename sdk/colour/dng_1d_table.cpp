/*
 * Samples a function into the lookup table and widens it to a 16-bit table.
 */
#include "sdk/colour/dng_1d_table.h"

#include <cmath>

void dng_1d_table::Initialize(const dng_1d_function& function) {
  fTable.assign(kTableSize + 2, 0.0f);
  for (uint32 i = 0; i <= kTableSize; i++) {
    const real64 y = function.Evaluate((real64)i / (real64)kTableSize);
    // Non-finite results are stored as 0.
    fTable[i] = std::isfinite(y) ? (real32)y : 0.0f;
  }
  fTable[kTableSize + 1] = fTable[kTableSize];
}

void dng_1d_table::Expand16(uint16* table16) const {
  for (uint32 i = 0; i < 65536; i++) {
    const real32 y = Interpolate((real32)i * (1.0f / 65535.0f));
    // i = 65535 gives x = 1, the last sample.
    table16[i] = (uint16)std::lround(Pin(0.0f, y, 1.0f) * 65535.0f);
  }
}
