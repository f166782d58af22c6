/*
 * Maps the long edge and the size codes to render divisors; code 30 uses the long-edge table, and
 * unknown codes give 1.
 */
#include "dng/render_divisor.h"

int GetDivOnLongEdge(int longEdge) {
  if (longEdge < 5400) return 1;
  if (longEdge < 6500) return 2;
  if (longEdge < 8000) return 4;
  if (longEdge < 12000) return 8;
  if (longEdge < 15000) return 16;
  return 1;
}

int DivisorForSizeCode(int sizeCode, int longEdge) {
  switch (sizeCode) {
    case 0: return 32;
    case 1: return 16;
    case 2: return 8;
    case 5: return 4;
    case 10: return 2;
    case 15: return 1;
    case 30: return GetDivOnLongEdge(longEdge);
    default: return 1;
  }
}
