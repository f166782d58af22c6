/*
 * Compares, null-tests and converts the 16 digest bytes to and from hex text, two digits per byte
 * with the high nibble first.
 */
#include "sdk/base/dng_fingerprint.h"

#include <cstring>

bool dng_fingerprint::IsNull() const {
  for (uint8 b : data)
    if (b) return false;
  return true;
}

bool dng_fingerprint::operator==(const dng_fingerprint& f) const { return std::memcmp(data, f.data, 16) == 0; }

std::string dng_fingerprint::ToHexString() const {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s(32, '0');
  for (int i = 0; i < 16; ++i) {
    // Example: byte 0x3A gives '3' and then 'A'.
    s[2 * i] = kHex[data[i] >> 4];
    s[2 * i + 1] = kHex[data[i] & 15];
  }
  return s;
}

bool dng_fingerprint::FromHexString(const char* text) {
  if (!text || std::strlen(text) != 32) return false;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Decoded into a local buffer first, so a bad digit halfway through leaves data untouched.
  uint8 out[16];
  for (int i = 0; i < 16; ++i) {
    const int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = uint8(hi << 4 | lo);
  }
  std::memcpy(data, out, 16);
  return true;
}
