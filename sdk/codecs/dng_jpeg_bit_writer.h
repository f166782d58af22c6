#pragma once
// MSB-first bit writer for JPEG entropy-coded data, stuffing a zero byte after every 0xFF.
#include <vector>

#include "sdk/base/dng_types.h"

class dng_jpeg_bit_writer {
 public:
  explicit dng_jpeg_bit_writer(std::vector<uint8>& out) : fOut(out) {}

  // count <= 32; bits above count must be zero.
  inline void Put(uint32 bits, uint32 count) {
    fAcc = (fAcc << count) | bits;
    fCount += count;
    if (fCount >= 32) {
      for (int k = 0; k < 4; ++k) {
        fCount -= 8;
        Emit((uint8)(fAcc >> fCount));
      }
    }
  }

  // Pads the last byte with one bits.
  void Flush() {
    while (fCount >= 8) {
      fCount -= 8;
      Emit((uint8)(fAcc >> fCount));
    }
    if (fCount) {
      const uint32 pad = 8 - fCount;
      Emit((uint8)((fAcc << pad) | ((1u << pad) - 1)));
      fCount = 0;
    }
  }

 private:
  inline void Emit(uint8 b) {
    fOut.push_back(b);
    if (b == 0xFF) fOut.push_back(0);
  }

  std::vector<uint8>& fOut;
  uint64 fAcc = 0;
  uint32 fCount = 0;
};
