#pragma once
// The per-pixel arithmetic of the VNG demosaic, run across the pixels of one column parity of a
// row so that the compiler can vectorise it. Every pixel gets the same float operations in the same
// order as a one-pixel-at-a-time evaluation would.
#include <cstdint>

// Five float rows around the centre row (index dr + 2 for dr = -2..2), padded and split by column
// parity. For pixel j of the run: same[k][j] is P(dr, 0), same[k][j - 1] and same[k][j + 1] are
// P(dr, -2) and P(dr, 2); other[k][j] and other[k][j + 1] are P(dr, -1) and P(dr, 1).
struct VngParityRows {
  const float* same[5];
  const float* other[5];
};

// The green limit at red and blue sites: pixels first..last of the run (none when first > last)
// are limited by their four direct neighbours, as DoLocalization does with `clip`.
struct VngGreenLimit {
  float clip;
  int first;
  int last;
};

// Red or blue sites: green estimate (sumC > 0 ? P0 * sumG / sumC : P0, then limited; with ratioFirst
// P0 * (sumG / sumC)) and the other colour of red and blue (P0 + (sumX - sumC) / n), for n pixels.
void VngRunRedBlue(const VngParityRows& rows, int n, const VngGreenLimit& limit, bool ratioFirst, float* green,
                   float* other);

// Green sites: the colour of the pixels above and below (P0 + (sumV - sumC) / n) and that of the
// pixels left and right (P0 + (sumH - sumC) / n), for n pixels.
void VngRunGreen(const VngParityRows& rows, int n, float* vertical, float* horizontal);

// One output row of w samples from its even and odd columns: limited to top, negative values
// (and NaN) as 0, the rest truncated.
void VngStoreRow(const float* even, const float* odd, int w, float top, uint16_t* out);
