#pragma once
// Copies the linearised stage-2 mosaic into the integer rows, binning it by the down-scale factor.
#include "dng/mosaic_rows.h"

// One band of the fill: rows [firstRow, endRow) of the stage-2 image (factor 1), or the blocks
// of 2f rows starting at firstRow (factor f >= 2). Never writes outside the mosaic.
void FillTempBand(const dng_plane_view<const uint16_t>& stage2, int h2, int w2, int factor, const CfaSiteMap& map,
                  int firstRow, int endRow, MosaicRows& mosaic);

// The whole fill on 5 workers. Rows the binning cannot reach (a stage-3 size rounded up past
// stage-2 size / factor) repeat the nearest filled row or column of the same CFA phase.
void FillTemp(MosaicRows& mosaic, int h2, int w2, const dng_plane_view<const uint16_t>& stage2, int factor,
              const CfaSiteMap& map);
