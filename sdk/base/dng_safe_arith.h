/*
 * Checked add, subtract, multiply and conversion helpers for 32-bit, 64-bit and size_t values,
 * built on the compiler's overflow builtins. Any result that would not fit throws the overflow
 * error, with a message naming the operation, instead of returning a wrapped value.
 */
#pragma once
// Checked arithmetic for sizes read from files: overflow throws instead of wrapping.
#include <cstddef>
#include <limits>

#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_types.h"

inline uint32 SafeUint32Add(uint32 a, uint32 b) {
  uint32 r;
  if (__builtin_add_overflow(a, b, &r)) ThrowOverflow("uint32 add");
  return r;
}
inline uint32 SafeUint32Sub(uint32 a, uint32 b) {
  // Unsigned subtraction fails whenever b exceeds a, for example 3 - 5.
  if (b > a) ThrowOverflow("uint32 sub");
  return a - b;
}
inline uint32 SafeUint32Mult(uint32 a, uint32 b) {
  uint32 r;
  if (__builtin_mul_overflow(a, b, &r)) ThrowOverflow("uint32 mult");
  return r;
}
// Each product is checked in turn, so an overflowing a * b throws even when c is zero.
inline uint32 SafeUint32Mult(uint32 a, uint32 b, uint32 c) { return SafeUint32Mult(SafeUint32Mult(a, b), c); }
inline int32 SafeInt32Add(int32 a, int32 b) {
  int32 r;
  if (__builtin_add_overflow(a, b, &r)) ThrowOverflow("int32 add");
  return r;
}
inline int32 SafeInt32Sub(int32 a, int32 b) {
  int32 r;
  if (__builtin_sub_overflow(a, b, &r)) ThrowOverflow("int32 sub");
  return r;
}
inline int32 SafeInt32Mult(int32 a, int32 b) {
  int32 r;
  if (__builtin_mul_overflow(a, b, &r)) ThrowOverflow("int32 mult");
  return r;
}
inline uint64 SafeUint64Add(uint64 a, uint64 b) {
  uint64 r;
  if (__builtin_add_overflow(a, b, &r)) ThrowOverflow("uint64 add");
  return r;
}
inline uint64 SafeUint64Mult(uint64 a, uint64 b) {
  uint64 r;
  if (__builtin_mul_overflow(a, b, &r)) ThrowOverflow("uint64 mult");
  return r;
}
inline size_t SafeSizetAdd(size_t a, size_t b) {
  size_t r;
  if (__builtin_add_overflow(a, b, &r)) ThrowOverflow("size_t add");
  return r;
}
inline size_t SafeSizetMult(size_t a, size_t b) {
  size_t r;
  if (__builtin_mul_overflow(a, b, &r)) ThrowOverflow("size_t mult");
  return r;
}
inline size_t SafeSizetMult(size_t a, size_t b, size_t c) { return SafeSizetMult(SafeSizetMult(a, b), c); }

// Round up to a multiple of step (step > 0), checked.
inline uint32 RoundUpUint32ToMultiple(uint32 v, uint32 step) {
  if (step == 0) ThrowProgramError("zero step");
  const uint32 rem = v % step;
  // For example, v = 10 and step = 4 give a remainder of 2 and a result of 12; a multiple is
  // returned as is, and the add is checked because values near the top of uint32 can pass its
  // limit.
  return rem ? SafeUint32Add(v, step - rem) : v;
}

// Number of step-sized pieces that cover v (step > 0).
inline uint32 CeilDivUint32(uint32 v, uint32 step) {
  if (step == 0) ThrowProgramError("zero step");
  // Division plus a remainder test avoids the v + step - 1 form, which could wrap; for example, 10
  // by 4 gives 3, and 0 gives 0.
  return v / step + (v % step ? 1 : 0);
}

// The value as int32, throwing when it does not fit.
inline int32 ConvertUint32ToInt32(uint32 v) {
  // Values of 2147483648 and above throw.
  if (v > uint32(std::numeric_limits<int32>::max())) ThrowOverflow("uint32 to int32");
  return int32(v);
}
