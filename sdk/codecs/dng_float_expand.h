#pragma once
// 16-bit (half) and 24-bit floating-point samples expanded to 32-bit floats, keeping zeros,
// denormals, infinities and NaNs.
#include "sdk/base/dng_types.h"

// Half: sign, 5 exponent bits (bias 15), 10 mantissa bits. Returns the float's bit pattern.
uint32 HalfToFloatBits(uint16 half);

// 24-bit: sign, 7 exponent bits (bias 63), 16 mantissa bits (in the low 24 bits of fp24).
uint32 FP24ToFloatBits(uint32 fp24);
