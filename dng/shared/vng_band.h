#pragma once
// The eight-direction VNG demosaic over mosaic rows, shared by the viewer and the conversion
// library; the two differ in where the green clamp applies, how the outputs are limited and in the
// order of the green estimate's product and quotient.
#include "dng/shared/mosaic_rows.h"
#include "dng/shared/mosaic_rows16.h"

struct VngOutput {
  Plane16View red;
  Plane16View green;
  Plane16View blue;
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

// `Rows` is an integer mosaic (MosaicRows) or a 16-bit plane read in place (MosaicRows16); both
// give the same pixels for the same values, taken as floats (exact up to 2^24).

// Interpolates rows [firstRow, endRow) of the output.
template <class Rows>
void VngBand(const Rows& mosaic, const CfaSiteMap& map, const VngRules& rules, int firstRow, int endRow,
             const VngOutput& out);

// The whole image on `workers` row bands (band = height / workers, the last takes the rest).
template <class Rows>
void InterpolateVNG(const Rows& mosaic, const CfaSiteMap& map, const VngRules& rules, const VngOutput& out,
                    int workers);

extern template void VngBand<MosaicRows>(const MosaicRows&, const CfaSiteMap&, const VngRules&, int, int,
                                         const VngOutput&);
extern template void VngBand<MosaicRows16>(const MosaicRows16&, const CfaSiteMap&, const VngRules&, int, int,
                                           const VngOutput&);
extern template void InterpolateVNG<MosaicRows>(const MosaicRows&, const CfaSiteMap&, const VngRules&,
                                                const VngOutput&, int);
extern template void InterpolateVNG<MosaicRows16>(const MosaicRows16&, const CfaSiteMap&, const VngRules&,
                                                  const VngOutput&, int);
