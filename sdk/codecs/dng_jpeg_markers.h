#pragma once
// JPEG marker codes (the byte after 0xFF) that the codecs use.
#include "sdk/base/dng_types.h"

enum : uint8 {
  kJPEG_SOF0 = 0xC0,
  kJPEG_SOF3 = 0xC3,  // lossless, Huffman
  kJPEG_DHT = 0xC4,
  kJPEG_RST0 = 0xD0,
  kJPEG_RST7 = 0xD7,
  kJPEG_SOI = 0xD8,
  kJPEG_EOI = 0xD9,
  kJPEG_SOS = 0xDA,
  kJPEG_DQT = 0xDB,
  kJPEG_DNL = 0xDC,
  kJPEG_DRI = 0xDD,
  kJPEG_TEM = 0x01
};

// Start-of-frame markers other than SOF3 (other processes we do not decode).
inline bool IsOtherSOF(uint8 m) { return m >= 0xC0 && m <= 0xCF && m != kJPEG_SOF3 && m != kJPEG_DHT && m != 0xC8 && m != 0xCC; }

inline bool IsRST(uint8 m) { return m >= kJPEG_RST0 && m <= kJPEG_RST7; }
