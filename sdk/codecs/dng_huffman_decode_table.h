#pragma once
// A JPEG Huffman table for lossless decoding: the difference categories (SSSS 0..16) with a
// first-level lookup that, for short codes, also holds the decoded difference itself.
#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_types.h"
#include "sdk/codecs/dng_jpeg_bit_reader.h"

class dng_huffman_decode_table {
 public:
  static constexpr uint32 kLookupBits = 11;

  // counts[l] = number of codes of length l + 1 (16 entries); values in code order.
  // Throws dng_error_bad_format when the lengths do not form a prefix code.
  void Build(const uint8 counts[16], const uint8* values, uint32 valueCount);

  bool IsDefined() const { return fDefined; }

  // Reads one coded difference. The reader must hold at least 32 bits (Fill() before).
  inline int32 DecodeDifference(dng_jpeg_bit_reader& reader) const {
    const uint32 e = fFast[reader.Peek(kLookupBits)];
    if (e & kFullFlag) {
      reader.Skip(e & 0xFF);
      return (int32)(int16)(e >> 16);
    }
    uint32 ssss;
    if (e & 0xFF) {
      reader.Skip(e & 0xFF);
      ssss = (e >> 8) & 0x7F;
    } else {
      ssss = SlowSymbol(reader);
    }
    return ReadDifference(reader, ssss);
  }

  // The difference for category ssss from its extra bits.
  static inline int32 Extend(uint32 v, uint32 ssss) {
    return (v < (1u << (ssss - 1))) ? (int32)v - (int32)((1u << ssss) - 1) : (int32)v;
  }

 private:
  static constexpr uint32 kFullFlag = 0x8000;

  static inline int32 ReadDifference(dng_jpeg_bit_reader& reader, uint32 ssss) {
    if (ssss == 0) return 0;
    if (ssss >= 16) {
      if (ssss > 16) ThrowBadFormat("lossless JPEG: bad difference category");
      return 32768;  // no extra bits follow category 16
    }
    return Extend(reader.Get(ssss), ssss);
  }

  uint32 SlowSymbol(dng_jpeg_bit_reader& reader) const;

  // Entry: consumed bits in bits 0..7 (0 = code longer than the lookup); kFullFlag with the
  // difference in bits 16..31, or else the category in bits 8..14.
  uint32 fFast[1u << kLookupBits] = {};
  int32 fMaxCode[17] = {};    // largest code of each length, -1 when none
  int32 fValOffset[17] = {};  // value index = code + offset
  uint8 fValues[256] = {};
  bool fDefined = false;
};
