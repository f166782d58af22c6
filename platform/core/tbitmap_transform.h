#pragma once
// Turning and mirroring whole 24-bit bitmaps, with the pixel mappings of the drawing system's
// world transforms (source column x, row y; source width Ws, height Hs):
//    90: destination (Hs - 1 - y, x)      -90: destination (y, Ws - 1 - x)
//   180: destination (Ws - 1 - x, Hs - 1 - y)
//   mirror: destination column x receives source column Ws - 1 - x.
#include "platform/core/tbitmap.h"

// angle is 90, -90 or 180 degrees; any other angle copies. dst is resized.
void RotateBitmap(const TBitmap& src, TBitmap& dst, int angle);
void MirrorBitmapHorizontal(const TBitmap& src, TBitmap& dst);

// Applies an orientation in the DNG layer's codes (0 normal, 1 turned 90 clockwise, 2 turned
// 180, 3 turned 90 counter-clockwise, 4 mirrored, 5..7 mirrored then turned as 1..3) in place.
void OrientBitmap(TBitmap& bitmap, int orientationCode);
