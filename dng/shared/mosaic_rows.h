#pragma once
// The integer mosaic the demosaic loops read: one int32 row per stage-3 row, and the 2 x 2 CFA
// site map (0 red, 1 green in a red row, 2 green in a blue row, 3 blue).
#include <cstdint>

#include "dng/shared/owned_plane.h"

struct CfaSiteMap {
  uint16_t code[2][2] = {{0, 1}, {2, 3}};
  uint16_t At(int row, int col) const { return code[row & 1][col & 1]; }
};

using MosaicRows = OwnedPlane<int32_t>;
