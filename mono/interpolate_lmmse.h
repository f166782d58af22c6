#pragma once
// The LMMSE demosaic's first pass on its own, for checking it by hand.
#include "mono/class_dngnegativebase.h"

// Green-minus-chroma differences of one mosaic row, on the 0..1 scale of the clip level: along
// the row into `horizontal` and along the columns into `vertical`, one value per column.
void LmmseFirstPassRow(const dng_plane_view<const uint16_t>& mosaic, const CfaSiteMap& map, int clip, int row,
                       float* horizontal, float* vertical);
