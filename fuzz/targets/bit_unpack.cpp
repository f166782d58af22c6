// Uncompressed sample unpacking: the depth, row count, row length and byte order from the first five
// bytes, the packed rows after them. Each sample is checked against a plain bit-by-bit reading.
#include <vector>

#include "fuzz/targets.h"
#include "sdk/base/dng_errors.h"
#include "sdk/codecs/dng_bit_unpack.h"

namespace tavfuzz {

namespace {

// Sample i of a row of `bits`-bit samples, most significant bit first.
uint16_t PlainSample(const uint8_t* row, uint32_t bits, uint32_t i) {
  uint32_t v = 0;
  for (uint64_t b = (uint64_t)i * bits, end = b + bits; b < end; ++b) v = v << 1 | ((row[b / 8] >> (7 - b % 8)) & 1);
  return (uint16_t)v;
}

}  // namespace

int Run_bit_unpack(const uint8_t* data, size_t size) {
  InputHeader h(data, size);
  const uint8_t mode = h.Byte();
  const uint32_t bits = mode % 18;  // 0 and 17 are refused
  const bool wordsBigEndian = mode & 0x40;
  const bool words = mode & 0x80;  // Unpack16 in place of UnpackBitsMSB
  const uint32_t rows = 1 + h.Byte() % 32;
  const uint32_t rowSamples = 1 + h.Word() % 1024;
  const uint8_t* src = h.Rest();
  const size_t srcSize = h.RestSize();

  // A gap after each row must stay as it was.
  const ptrdiff_t step = rowSamples + 3;
  std::vector<uint16_t> out((size_t)step * rows, 0xA5A5);
  try {
    if (words)
      Unpack16(src, srcSize, wordsBigEndian, rows, rowSamples, out.data(), step);
    else
      UnpackBitsMSB(src, srcSize, bits, rows, rowSamples, out.data(), step);
  } catch (const dng_exception&) {
    const size_t need = (words ? 2 * (size_t)rowSamples : PackedRowBytes(bits, rowSamples)) * rows;
    Expect(words ? srcSize < need : bits == 0 || bits > 16 || srcSize < need, "bit unpack: refused good data");
    return 0;
  }
  Expect(words || (bits >= 1 && bits <= 16), "bit unpack: took a depth it does not know");
  const size_t rowBytes = words ? 2 * (size_t)rowSamples : PackedRowBytes(bits, rowSamples);
  Expect(srcSize >= rowBytes * rows, "bit unpack: read rows that are not there");
  for (uint32_t r = 0; r < rows; ++r) {
    const uint8_t* in = src + r * rowBytes;
    const uint16_t* row = out.data() + r * step;
    for (uint32_t i = 0; i < rowSamples; ++i) {
      const uint16_t want = !words            ? PlainSample(in, bits, i)
                            : wordsBigEndian ? uint16_t(in[2 * i] << 8 | in[2 * i + 1])
                                             : uint16_t(in[2 * i + 1] << 8 | in[2 * i]);
      Expect(row[i] == want, "bit unpack: wrong sample");
    }
    for (ptrdiff_t i = rowSamples; i < step; ++i) Expect(row[i] == 0xA5A5, "bit unpack: wrote past a row");
  }
  return 0;
}

}  // namespace tavfuzz
