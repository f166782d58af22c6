#pragma once
// A 16-byte digest or identifier (raw-data unique ID, image digests).
#include <string>

#include "sdk/base/dng_types.h"

class dng_fingerprint {
 public:
  uint8 data[16] = {};

  dng_fingerprint() = default;
  bool IsNull() const;
  bool IsValid() const { return !IsNull(); }
  void Clear() { *this = dng_fingerprint(); }
  bool operator==(const dng_fingerprint& f) const;
  bool operator!=(const dng_fingerprint& f) const { return !(*this == f); }

  // 32 hex digits, upper case.
  std::string ToHexString() const;
  // Parses 32 hex digits (either case); false and unchanged when the text is not that.
  bool FromHexString(const char* text);
};
