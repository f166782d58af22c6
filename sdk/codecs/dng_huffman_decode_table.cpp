/*
 * Turns a DHT table's code-length counts and values into canonical Huffman decoding data. Build
 * fills a 2048-entry lookup for codes up to 11 bits, where a short code plus its extra bits can
 * resolve straight to the signed difference. For 12- to 16-bit codes it keeps each length's
 * largest code and value offset, which SlowSymbol walks when a lookup entry holds no consumed-bit
 * count.
 */
#include "sdk/codecs/dng_huffman_decode_table.h"

void dng_huffman_decode_table::Build(const uint8 counts[16], const uint8* values, uint32 valueCount) {
  uint32 total = 0;
  for (int l = 0; l < 16; ++l) total += counts[l];
  if (total == 0 || total > 256 || total > valueCount) ThrowBadFormat("lossless JPEG: bad Huffman table");

  for (uint32 i = 0; i < total; ++i) fValues[i] = values[i];
  for (uint32 i = 0; i < (1u << kLookupBits); ++i) fFast[i] = 0;

  // Canonical codes: consecutive within a length, doubled when moving to the next length.
  uint32 code = 0;
  uint32 index = 0;
  for (uint32 len = 1; len <= 16; ++len) {
    const uint32 n = counts[len - 1];
    fMaxCode[len] = -1;
    if (n) {
      // Rejects counts that overrun the code space of this length, which keeps the codes
      // prefix-free.
      if (code + n > (1u << len)) ThrowBadFormat("lossless JPEG: Huffman code lengths overflow");
      fValOffset[len] = (int32)index - (int32)code;
      fMaxCode[len] = (int32)(code + n - 1);
      for (uint32 k = 0; k < n; ++k, ++index) {
        const uint32 c = code + k;
        if (len > kLookupBits) continue;
        const uint32 ssss = fValues[index];
        const uint32 spare = kLookupBits - len;
        const uint32 base = c << spare;
        for (uint32 t = 0; t < (1u << spare); ++t) {
          uint32 e;
          if (ssss == 0) {
            e = kFullFlag | len;
          } else if (ssss < 16 && len + ssss <= kLookupBits) {
            // The extra bits are the top ssss bits of t. Example: len 3, ssss 2, spare 8, t =
            // 0b01xxxxxx gives v = 1 and Extend(1, 2) = -2.
            const uint32 v = t >> (spare - ssss);
            const int32 diff = Extend(v, ssss);
            e = kFullFlag | (len + ssss) | ((uint32)(uint16)(int16)diff << 16);
          } else {
            // A category above 16 is stored as 17 so that ReadDifference throws on it; 17 still
            // fits bits 8..14.
            e = len | ((ssss > 16 ? 17 : ssss) << 8);
          }
          fFast[base + t] = e;
        }
      }
    }
    code = (code + n) << 1;
  }
  fDefined = true;
}

uint32 dng_huffman_decode_table::SlowSymbol(dng_jpeg_bit_reader& reader) const {
  const uint32 bits16 = reader.Peek(16);
  for (uint32 len = kLookupBits + 1; len <= 16; ++len) {
    // Fast entries are zero for codes longer than kLookupBits, so only lengths 12..16 need
    // checking here.
    const int32 c = (int32)(bits16 >> (16 - len));
    if (c <= fMaxCode[len]) {
      reader.Skip(len);
      return fValues[c + fValOffset[len]];
    }
  }
  ThrowBadFormat("lossless JPEG: bad Huffman code");
}
