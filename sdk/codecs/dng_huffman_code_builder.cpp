#include "sdk/codecs/dng_huffman_code_builder.h"

dng_huffman_code_builder::dng_huffman_code_builder(const uint64 frequencies[kSymbols]) {
  // One extra symbol with the smallest count takes the deepest leaf, so that removing it later
  // leaves the all-ones code unused.
  constexpr int kAll = kSymbols + 1;
  uint64 freq[kAll];
  int codeSize[kAll];
  int others[kAll];
  for (int i = 0; i < kAll; ++i) {
    freq[i] = i < (int)kSymbols ? frequencies[i] : 1;
    codeSize[i] = 0;
    others[i] = -1;
  }
  for (;;) {
    int v1 = -1, v2 = -1;
    for (int i = 0; i < kAll; ++i)  // least count, the later symbol on ties
      if (freq[i] && (v1 < 0 || freq[i] <= freq[v1])) v1 = i;
    for (int i = 0; i < kAll; ++i)
      if (freq[i] && i != v1 && (v2 < 0 || freq[i] <= freq[v2])) v2 = i;
    if (v2 < 0) break;
    freq[v1] += freq[v2];
    freq[v2] = 0;
    for (++codeSize[v1]; others[v1] >= 0; ++codeSize[v1]) v1 = others[v1];
    others[v1] = v2;
    for (++codeSize[v2]; others[v2] >= 0; ++codeSize[v2]) v2 = others[v2];
  }

  int bits[40] = {};
  for (int i = 0; i < kAll; ++i)
    if (codeSize[i]) ++bits[codeSize[i]];

  // Limit lengths to 16: move pairs of the longest codes up, splitting a shorter one.
  for (int i = 39; i > 16; --i) {
    while (bits[i] > 0) {
      int j = i - 2;
      while (bits[j] == 0) --j;
      bits[i] -= 2;
      bits[i - 1] += 1;
      bits[j + 1] += 2;
      bits[j] -= 1;
    }
  }
  int longest = 16;
  while (bits[longest] == 0) --longest;
  --bits[longest];  // the reserved symbol's code

  for (int l = 1; l <= 16; ++l) fCounts[l - 1] = (uint8)bits[l];
  for (int size = 1; size < 40; ++size)
    for (int s = 0; s < (int)kSymbols; ++s)
      if (codeSize[s] == size) fValues[fValueCount++] = (uint8)s;

  uint32 code = 0;
  uint32 k = 0;
  for (uint32 len = 1; len <= 16; ++len) {
    for (uint32 n = 0; n < fCounts[len - 1]; ++n, ++k, ++code) {
      fCode[fValues[k]] = code;
      fLength[fValues[k]] = len;
    }
    code <<= 1;
  }
}
