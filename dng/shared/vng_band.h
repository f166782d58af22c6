#pragma once
// The eight-direction VNG demosaic over mosaic rows, shared by the viewer and the conversion
// library; the two differ in where the green clamp applies, how the outputs are limited and in the
// order of the green estimate's product and quotient.
#include "dng/shared/mosaic_rows.h"

struct VngOutput {
  dng_plane_view<uint16_t> red;
  dng_plane_view<uint16_t> green;
  dng_plane_view<uint16_t> blue;
};

struct VngRules {
  int clip = 65535;          // bound of the green clamp by the four direct neighbours
  int clampMargin = 1;       // the clamp applies for 2 <= row < height - margin, likewise columns
  float chromaTop = 65535;   // red and blue limited to [0, chromaTop]
  float greenTop = 65535;    // green limited to [0, greenTop]
  // Green at red and blue sites: P0 * (sumG / sumC) when set, else (P0 * sumG) / sumC. The two
  // differ in the last float bit, which truncation can turn into one code.
  bool ratioFirst = false;
};

// The mosaic is a view of the integer mosaic (int32_t) or of a 16-bit plane read in place
// (uint16_t); both give the same pixels for the same values, taken as floats (exact up to 2^24).

// Interpolates rows [firstRow, endRow) of the output.
void VngBand(dng_plane_view<const int32_t> mosaic, const CfaSiteMap& map, const VngRules& rules, int firstRow,
             int endRow, const VngOutput& out);
void VngBand(dng_plane_view<const uint16_t> mosaic, const CfaSiteMap& map, const VngRules& rules, int firstRow,
             int endRow, const VngOutput& out);

// The whole image on `workers` row bands (band = height / workers, the last takes the rest).
void InterpolateVNG(dng_plane_view<const int32_t> mosaic, const CfaSiteMap& map, const VngRules& rules,
                    const VngOutput& out, int workers);
void InterpolateVNG(dng_plane_view<const uint16_t> mosaic, const CfaSiteMap& map, const VngRules& rules,
                    const VngOutput& out, int workers);
