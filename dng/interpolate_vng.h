#pragma once
// The viewer's eight-direction VNG demosaic over the integer mosaic.
#include "dng/mosaic_rows.h"
#include "dng/shared/neighbour_clamps.h"

struct VngOutput {
  Plane16View red;
  Plane16View green;
  Plane16View blue;
};

// Clip level and wide flag from the linearisation white level.
int VngClipLevel(double whiteLevel);
bool VngWideFlag(double whiteLevel);

// Interpolates rows [firstRow, endRow) of the output.
void VngBand(const MosaicRows& mosaic, const CfaSiteMap& map, int clip, bool wide, int firstRow, int endRow,
             const VngOutput& out);

// The whole image on `workers` row bands (band = height / workers, the last takes the rest).
void InterpolateVNG(const MosaicRows& mosaic, const CfaSiteMap& map, int clip, bool wide, const VngOutput& out,
                    int workers = 15);
