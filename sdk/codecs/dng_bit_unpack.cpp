/*
 * Expands packed unsigned samples into 16-bit rows. Both entry points first check that all rows
 * fit in the source, then decode each row from its own byte-aligned start. 8 and 16 bits use
 * direct loops, 12 bits a three-byte path, and other widths a bit accumulator.
 */
#include "sdk/codecs/dng_bit_unpack.h"

#include "sdk/base/dng_errors.h"

namespace {

// Divides instead of multiplying so rows times rowBytes cannot overflow; example: 3 rows of 10
// bytes with srcSize 29 gives 29 / 3 = 9 < 10 and throws.
void CheckSize(size_t srcSize, size_t rowBytes, uint32 rows) {
  if (rows && rowBytes > srcSize / rows) ThrowBadFormat("packed samples: data too short");
}

// Any width 1..16: a 64-bit accumulator filled a byte at a time, never past the row's bytes.
void UnpackRowGeneric(const uint8* src, uint32 bits, uint32 count, uint16* dst) {
  uint64 acc = 0;
  uint32 have = 0;
  const uint32 mask = (1u << bits) - 1;
  for (uint32 i = 0; i < count; ++i) {
    // Bytes are added only while fewer than bits bits wait, so the row reads exactly ceil(count *
    // bits / 8) bytes; bits pushed out the top are already consumed. Example, 10 bits: the first
    // sample loads two bytes and leaves 6 bits.
    while (have < bits) {
      acc = (acc << 8) | *src++;
      have += 8;
    }
    have -= bits;
    dst[i] = (uint16)((acc >> have) & mask);
  }
}

// Two samples share three bytes, 8 + 4 bits then 4 + 8 bits; an odd last sample reads only two
// bytes.
void UnpackRow12(const uint8* src, uint32 count, uint16* dst) {
  uint32 i = 0;
  for (; i + 2 <= count; i += 2, src += 3) {
    dst[i] = (uint16)((src[0] << 4) | (src[1] >> 4));
    dst[i + 1] = (uint16)(((src[1] & 15) << 8) | src[2]);
  }
  if (i < count) dst[i] = (uint16)((src[0] << 4) | (src[1] >> 4));
}

}  // namespace

// Example: 5 samples of 10 bits take (50 + 7) / 8 = 7 bytes.
size_t PackedRowBytes(uint32 bits, uint32 rowSamples) { return ((size_t)bits * rowSamples + 7) / 8; }

void UnpackBitsMSB(const uint8* src, size_t srcSize, uint32 bits, uint32 rows, uint32 rowSamples, uint16* dst,
                   ptrdiff_t dstRowStep) {
  if (bits < 1 || bits > 16) ThrowBadFormat("packed samples: unsupported bit depth");
  const size_t rowBytes = PackedRowBytes(bits, rowSamples);
  CheckSize(srcSize, rowBytes, rows);
  for (uint32 r = 0; r < rows; ++r) {
    const uint8* in = src + r * rowBytes;
    uint16* out = dst + r * dstRowStep;
    switch (bits) {
      case 8:
        for (uint32 i = 0; i < rowSamples; ++i) out[i] = in[i];
        break;
      case 16:
        for (uint32 i = 0; i < rowSamples; ++i) out[i] = (uint16)((in[2 * i] << 8) | in[2 * i + 1]);
        break;
      case 12:
        UnpackRow12(in, rowSamples, out);
        break;
      default:
        UnpackRowGeneric(in, bits, rowSamples, out);
        break;
    }
  }
}

void Unpack16(const uint8* src, size_t srcSize, bool bigEndian, uint32 rows, uint32 rowSamples, uint16* dst,
              ptrdiff_t dstRowStep) {
  const size_t rowBytes = (size_t)rowSamples * 2;
  CheckSize(srcSize, rowBytes, rows);
  // hi is the index of the high byte within each pair.
  const int hi = bigEndian ? 0 : 1;
  for (uint32 r = 0; r < rows; ++r) {
    const uint8* in = src + r * rowBytes;
    uint16* out = dst + r * dstRowStep;
    for (uint32 i = 0; i < rowSamples; ++i) out[i] = (uint16)((in[2 * i + hi] << 8) | in[2 * i + 1 - hi]);
  }
}
