#pragma once
// MD5 (RFC 1321) over a sequence of byte ranges.
#include <cstddef>

#include "sdk/base/dng_fingerprint.h"

class dng_md5_printer {
 public:
  dng_md5_printer() { Reset(); }
  void Reset();
  void Process(const void* data, size_t length);
  // The digest of everything processed; further Process calls need a Reset first.
  const dng_fingerprint& Result();

 private:
  void Transform(const uint8* block);

  uint32 fState[4];
  uint64 fCount;  // bytes processed
  uint8 fPending[64];
  bool fFinal;
  dng_fingerprint fResult;
};
