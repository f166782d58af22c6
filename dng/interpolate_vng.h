#pragma once
// The viewer's eight-direction VNG demosaic over the integer mosaic.
#include "dng/mosaic_rows.h"
#include "dng/mosaic_rows16.h"
#include "dng/shared/neighbour_clamps.h"

struct VngOutput {
  Plane16View red;
  Plane16View green;
  Plane16View blue;
};

// Clip level and wide flag from the linearisation white level.
int VngClipLevel(double whiteLevel);
bool VngWideFlag(double whiteLevel);

// `Rows` is the binned integer mosaic (MosaicRows) or, at factor 1, stage 2's 16-bit plane read in
// place (MosaicRows16); both give the same pixels for the same values. The values are taken as
// floats, exact up to 2^24 in magnitude (binned or plain 16-bit samples always are).

// Interpolates rows [firstRow, endRow) of the output.
template <class Rows>
void VngBand(const Rows& mosaic, const CfaSiteMap& map, int clip, bool wide, int firstRow, int endRow,
             const VngOutput& out);

// The whole image on `workers` row bands (band = height / workers, the last takes the rest).
template <class Rows>
void InterpolateVNG(const Rows& mosaic, const CfaSiteMap& map, int clip, bool wide, const VngOutput& out,
                    int workers = 15);

extern template void VngBand<MosaicRows>(const MosaicRows&, const CfaSiteMap&, int, bool, int, int,
                                         const VngOutput&);
extern template void VngBand<MosaicRows16>(const MosaicRows16&, const CfaSiteMap&, int, bool, int, int,
                                           const VngOutput&);
extern template void InterpolateVNG<MosaicRows>(const MosaicRows&, const CfaSiteMap&, int, bool,
                                                const VngOutput&, int);
extern template void InterpolateVNG<MosaicRows16>(const MosaicRows16&, const CfaSiteMap&, int, bool,
                                                  const VngOutput&, int);
