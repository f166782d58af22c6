#pragma once
// Optimal JPEG Huffman codes (at most 16 bits, never the all-ones code) for the 17 difference
// categories of lossless coding, built from their counts.
#include "sdk/base/dng_types.h"

class dng_huffman_code_builder {
 public:
  static constexpr uint32 kSymbols = 17;

  // frequencies[s] = how often category s occurs.
  explicit dng_huffman_code_builder(const uint64 frequencies[kSymbols]);

  // The table as a DHT segment stores it.
  const uint8* Counts() const { return fCounts; }  // 16 entries: codes of length 1..16
  const uint8* Values() const { return fValues; }
  uint32 ValueCount() const { return fValueCount; }

  // Code and its length for a category (length 0 when the category never occurs).
  uint32 Code(uint32 symbol) const { return fCode[symbol]; }
  uint32 Length(uint32 symbol) const { return fLength[symbol]; }

 private:
  uint8 fCounts[16] = {};
  uint8 fValues[kSymbols] = {};
  uint32 fValueCount = 0;
  uint32 fCode[kSymbols] = {};
  uint32 fLength[kSymbols] = {};
};
