#pragma once
// The viewer's eight-direction VNG demosaic over the integer mosaic.
#include "dng/mosaic_rows.h"

struct VngOutput {
  Plane16View red;
  Plane16View green;
  Plane16View blue;
};

// Clip level and wide flag from the linearisation white level.
int VngClipLevel(double whiteLevel);
bool VngWideFlag(double whiteLevel);

// Sets low/high to the min/max of the four direct neighbours, for red and blue sites (codes 0, 3)
// in rows 2..height-2 and columns 2..width-2 only.
void DoLocalization(const MosaicRows& mosaic, int row, int col, int code, int height, int width, int& low, int& high);

// Interpolates rows [firstRow, endRow) of the output.
void VngBand(const MosaicRows& mosaic, const CfaSiteMap& map, int clip, bool wide, int firstRow, int endRow,
             const VngOutput& out);

// The whole image on `workers` row bands (band = height / workers, the last takes the rest).
void InterpolateVNG(const MosaicRows& mosaic, const CfaSiteMap& map, int clip, bool wide, const VngOutput& out,
                    int workers = 15);
