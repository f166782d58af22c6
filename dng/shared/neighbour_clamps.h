#pragma once
// Neighbour clamps of the demosaics: each widens a running [low, high] with neighbours of
// (row, col) in the integer mosaic, and only for rows 2..height-2 and columns 2..width-2, where
// every neighbour taken lies inside. Where a form does not apply, low and high stay as they are.
#include "dng/shared/mosaic_rows.h"

// Left, right, up and down, at red and blue sites (codes 0 and 3).
void DoLocalization(const MosaicRows& mosaic, int row, int col, int code, int height, int width, int& low, int& high);
// Up and down, at red and blue sites (codes 0 and 3).
void DoLocalizationRedBlueTop(const MosaicRows& mosaic, int row, int col, int code, int height, int width, int& low,
                              int& high);
// Left and right, at any site.
void DoLocalizationRedBlueSide(const MosaicRows& mosaic, int row, int col, int height, int width, int& low,
                               int& high);
