#pragma once
// Render divisors: from the long edge of an image, and from the render-size setting.

// 1 below 5,400 pixels, 2 to 6,499, 4 to 7,999, 8 to 11,999, 16 to 14,999, and 1 (full size)
// from 15,000 on.
int GetDivOnLongEdge(int longEdge);

// Size codes 0 (1:32), 1 (1:16), 2 (1:8), 5 (1:4), 10 (1:2), 15 (1:1), 30 (by the long edge);
// any other code renders at 1:1.
int DivisorForSizeCode(int sizeCode, int longEdge);
