#pragma once
// The viewer's eight-direction VNG demosaic over the integer mosaic (the shared VNG with the
// viewer's rules: clamp up to the last row and column but one, every output limited alike).
#include "dng/mosaic_rows.h"
#include "dng/shared/neighbour_clamps.h"
#include "dng/shared/vng_band.h"

// Clip level and wide flag from the linearisation white level.
int VngClipLevel(double whiteLevel);
bool VngWideFlag(double whiteLevel);

// The viewer's rules for a clip level and wide flag.
VngRules ViewerVngRules(int clip, bool wide);

// Interpolates rows [firstRow, endRow) of the output.
template <typename T>
void VngBand(dng_plane_view<T> mosaic, const CfaSiteMap& map, int clip, bool wide, int firstRow, int endRow,
             const VngOutput& out) {
  VngBand(mosaic, map, ViewerVngRules(clip, wide), firstRow, endRow, out);
}

// The whole image on `workers` row bands (band = height / workers, the last takes the rest).
template <typename T>
void InterpolateVNG(dng_plane_view<T> mosaic, const CfaSiteMap& map, int clip, bool wide, const VngOutput& out,
                    int workers = 15) {
  InterpolateVNG(mosaic, map, ViewerVngRules(clip, wide), out, workers);
}
