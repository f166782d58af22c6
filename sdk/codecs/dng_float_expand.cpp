#include "sdk/codecs/dng_float_expand.h"

namespace {

// Widens a float of expBits exponent bits and manBits mantissa bits to IEEE single.
inline uint32 Widen(uint32 v, uint32 expBits, uint32 manBits) {
  const uint32 sign = (v >> (expBits + manBits)) & 1;
  int32 exponent = (int32)((v >> manBits) & ((1u << expBits) - 1));
  uint32 mantissa = v & ((1u << manBits) - 1);
  const int32 maxExponent = (1 << expBits) - 1;
  const int32 bias = (1 << (expBits - 1)) - 1;
  if (exponent == maxExponent) return (sign << 31) | 0x7F800000u | (mantissa << (23 - manBits));
  if (exponent == 0) {
    if (mantissa == 0) return sign << 31;
    // Denormal: normalise; every such value is a normal single.
    while (!(mantissa & (1u << manBits))) {
      mantissa <<= 1;
      --exponent;
    }
    ++exponent;
    mantissa &= (1u << manBits) - 1;
  }
  return (sign << 31) | ((uint32)(exponent - bias + 127) << 23) | (mantissa << (23 - manBits));
}

}  // namespace

uint32 HalfToFloatBits(uint16 half) { return Widen(half, 5, 10); }

uint32 FP24ToFloatBits(uint32 fp24) { return Widen(fp24 & 0xFFFFFF, 7, 16); }
