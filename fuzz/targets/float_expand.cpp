// Half and 24-bit float expansion: the depth from the first byte, the samples (big-endian) after it.
// Each result is checked against the value worked out in double arithmetic.
#include <cmath>
#include <cstring>

#include "fuzz/targets.h"
#include "sdk/codecs/dng_float_expand.h"

namespace tavfuzz {

namespace {

// The value of a float with expBits exponent and manBits mantissa bits, as IEEE single bits.
uint32_t PlainWiden(uint32_t v, int expBits, int manBits) {
  const bool negative = (v >> (expBits + manBits)) & 1;
  const int exponent = (int)((v >> manBits) & ((1u << expBits) - 1));
  const uint32_t mantissa = v & ((1u << manBits) - 1);
  const int bias = (1 << (expBits - 1)) - 1;
  const uint32_t sign = negative ? 0x80000000u : 0;
  // Infinities and NaNs keep their payload, moved to the top of the wider mantissa.
  if (exponent == (1 << expBits) - 1) return sign | 0x7F800000u | mantissa << (23 - manBits);
  const double magnitude = exponent == 0 ? std::ldexp((double)mantissa, 1 - bias - manBits)
                                         : std::ldexp((double)(mantissa | 1u << manBits), exponent - bias - manBits);
  const float f = (float)magnitude;  // exact: every such value is a single
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return sign | bits;
}

}  // namespace

int Run_float_expand(const uint8_t* data, size_t size) {
  InputHeader h(data, size);
  const uint32_t bytes = h.Byte() & 1 ? 3 : 2;
  const uint8_t* p = h.Rest();
  for (size_t n = h.RestSize() / bytes; n-- > 0; p += bytes) {
    if (bytes == 2) {
      const uint16_t half = uint16_t(p[0] << 8 | p[1]);
      Expect(HalfToFloatBits(half) == PlainWiden(half, 5, 10), "half float: wrong value");
    } else {
      const uint32_t fp24 = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
      Expect(FP24ToFloatBits(fp24) == PlainWiden(fp24, 7, 16), "24-bit float: wrong value");
      // Bits above the low 24 are not part of the sample.
      Expect(FP24ToFloatBits(fp24 | 0xAB000000u) == FP24ToFloatBits(fp24), "24-bit float: read high bits");
    }
  }
  return 0;
}

}  // namespace tavfuzz
