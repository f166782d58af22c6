#pragma once
// Basic numeric types and rationals of the DNG layer.
#include <cstdint>
#include <cmath>

typedef uint8_t uint8;
typedef int8_t int8;
typedef uint16_t uint16;
typedef int16_t int16;
typedef uint32_t uint32;
typedef int32_t int32;
typedef uint64_t uint64;
typedef int64_t int64;
typedef float real32;
typedef double real64;

// Pixel types, with the TIFF field-type codes the SDK uses for them.
enum : uint32 {
  ttByte = 1,
  ttAscii = 2,
  ttShort = 3,
  ttLong = 4,
  ttRational = 5,
  ttSByte = 6,
  ttUndefined = 7,
  ttSShort = 8,
  ttSLong = 9,
  ttSRational = 10,
  ttFloat = 11,
  ttDouble = 12,
  ttIFD = 13,
  ttUnicode = 14,
  ttComplex = 15,
  ttLong8 = 16,
  ttSLong8 = 17,
  ttIFD8 = 18
};

class dng_urational {
 public:
  uint32 n = 0;
  uint32 d = 0;
  dng_urational() = default;
  dng_urational(uint32 nn, uint32 dd) : n(nn), d(dd) {}
  void Clear() { n = d = 0; }
  bool IsValid() const { return d != 0; }
  bool NotValid() const { return !IsValid(); }
  real64 As_real64() const { return d ? (real64)n / (real64)d : 0.0; }
  void Set_real64(real64 x, uint32 dd = 0);
  bool operator==(const dng_urational& r) const { return (uint64)n * r.d == (uint64)r.n * d; }
  bool operator!=(const dng_urational& r) const { return !(*this == r); }
};

class dng_srational {
 public:
  int32 n = 0;
  int32 d = 0;
  dng_srational() = default;
  dng_srational(int32 nn, int32 dd) : n(nn), d(dd) {}
  void Clear() { n = d = 0; }
  bool IsValid() const { return d != 0; }
  bool NotValid() const { return !IsValid(); }
  real64 As_real64() const { return d ? (real64)n / (real64)d : 0.0; }
  void Set_real64(real64 x, int32 dd = 0);
  bool operator==(const dng_srational& r) const { return (int64)n * r.d == (int64)r.n * d; }
  bool operator!=(const dng_srational& r) const { return !(*this == r); }
};

inline void dng_urational::Set_real64(real64 x, uint32 dd) {
  if (x <= 0.0) { n = 0; d = 1; return; }
  if (dd == 0) dd = x >= 32768.0 ? 1 : (x >= 1.0 ? 32768 : 100000);
  n = (uint32)std::lround(x * dd);
  d = dd;
}

inline void dng_srational::Set_real64(real64 x, int32 dd) {
  if (dd == 0) dd = std::fabs(x) >= 32768.0 ? 1 : (std::fabs(x) >= 1.0 ? 32768 : 100000);
  n = (int32)std::lround(x * dd);
  d = dd;
}

template <typename T>
inline T Pin(T lo, T x, T hi) { return x < lo ? lo : (x > hi ? hi : x); }
inline real64 Pin_real64(real64 lo, real64 x, real64 hi) { return Pin(lo, x, hi); }
inline real32 Pin_real32(real32 x) { return Pin(0.0f, x, 1.0f); }
inline real64 Pin_real64(real64 x) { return Pin(0.0, x, 1.0); }
// x pinned to [0, max] and rounded to an integer code. Pin lets NaN through, whose conversion is
// undefined: here NaN is code 0, as are values below 0; infinities go to the ends.
template <typename F>
inline uint32 PinnedCode(F x, F max) { return x > F(0) ? uint32((x < max ? x : max) + F(0.5)) : 0u; }
