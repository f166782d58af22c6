#pragma once
// MSB-first bit reader over JPEG entropy-coded data: removes stuffed zero bytes and fill bytes,
// stops at the first marker and then supplies zero bits, counting them so that a caller can tell
// when it has read past the real data.
#include <cstring>

#include "sdk/base/dng_types.h"

class dng_jpeg_bit_reader {
 public:
  dng_jpeg_bit_reader() = default;
  dng_jpeg_bit_reader(const uint8* begin, const uint8* end) : fPos(begin), fEnd(end) {}

  // Guarantees at least 32 bits in the buffer (refilling to 57 or more when it runs low).
  inline void Fill() {
    if (fCount >= 32) return;
    Refill();
  }

  // Tops the buffer up to at least 57 bits.
  inline void Refill() {
    if (fEnd - fPos >= 8 && !fAtMarker) {
      uint64 w;
      std::memcpy(&w, fPos, 8);
      w = __builtin_bswap64(w);
      if (!HasFFByte(w)) {
        const uint32 bytes = (63 - fCount) >> 3;
        const uint32 newCount = fCount + bytes * 8;
        fBuffer |= (w >> fCount) & ~(~uint64(0) >> newCount);
        fPos += bytes;
        fCount = newCount;
        return;
      }
    }
    SlowFill();
  }

  // Next n bits (n <= 32) without consuming them; Fill() must have run.
  inline uint32 Peek(uint32 n) const { return (uint32)(fBuffer >> (64 - n)); }
  inline void Skip(uint32 n) {
    fBuffer <<= n;
    fCount -= n;
  }
  // n in 1..31.
  inline uint32 Get(uint32 n) {
    uint32 v = Peek(n);
    Skip(n);
    return v;
  }

  // True when more bits were consumed than the data held.
  bool Overrun() const { return fCount < fPadBits; }

  // Discards the buffered bits and returns the position of the next marker (its 0xFF byte), or
  // nullptr when none follows before the end.
  const uint8* NextMarker() {
    fBuffer = 0;
    fCount = 0;
    fPadBits = 0;
    if (fAtMarker) return fPos + 1 < fEnd ? fPos : nullptr;
    const uint8* p = fPos;
    while (p + 1 < fEnd) {
      if (p[0] == 0xFF && p[1] != 0x00 && p[1] != 0xFF) return p;
      ++p;
    }
    return nullptr;
  }

 private:
  static inline bool HasFFByte(uint64 w) {
    const uint64 v = ~w;
    return ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) != 0;
  }

  void SlowFill() {
    while (fCount <= 56) {
      if (fAtMarker || fPos >= fEnd) {
        fCount += 8;
        fPadBits += 8;
        continue;
      }
      uint8 b = *fPos;
      if (b == 0xFF) {
        const uint8* p = fPos + 1;
        while (p < fEnd && *p == 0xFF) ++p;
        if (p < fEnd && *p == 0x00) {
          fPos = p + 1;  // stuffed zero: a data byte of 0xFF
        } else {
          fPos = p - 1;  // a marker (or the end): leave fPos on its last 0xFF
          fAtMarker = true;
          continue;
        }
      } else {
        ++fPos;
      }
      fBuffer |= uint64(b) << (56 - fCount);
      fCount += 8;
    }
  }

  const uint8* fPos = nullptr;
  const uint8* fEnd = nullptr;
  uint64 fBuffer = 0;
  uint32 fCount = 0;
  uint32 fPadBits = 0;
  bool fAtMarker = false;
};
