// The JPEG quality estimate: quantisation tables compared with the example tables of
// ITU-T T.81 Annex K, which the common encoders scale by the quality setting.
#include <array>
#include <cstdio>

#include "metadata/class_jpgexif.h"

namespace {

// Annex K tables in natural (row by row) order.
constexpr int32_t kLuminanceNatural[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24, 40,  57,
    69, 56, 14, 17, 22,  29,  51,  87,  80, 62, 18, 22, 37,  56,  68,  109, 103, 77, 24, 35, 55, 64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr int32_t kChrominanceNatural[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Natural position of the k-th coefficient in zigzag order, the order of a DQT section.
constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

constexpr std::array<int32_t, 64> InZigzag(const int32_t (&natural)[64]) {
  std::array<int32_t, 64> z{};
  for (int k = 0; k < 64; ++k) z[k] = natural[kZigzag[k]];
  return z;
}

constexpr std::array<int32_t, 64> kStdLuminance = InZigzag(kLuminanceNatural);
constexpr std::array<int32_t, 64> kStdChrominance = InZigzag(kChrominanceNatural);

}  // namespace

void JPGExif::Process_DQT(const uint8_t* data, uint32_t size) {
  const std::array<int32_t, 64>* reference = nullptr;
  double sum = 0, sumSquares = 0;
  bool allOnes = true;
  uint32_t at = 2;
  while (at < size) {
    const uint8_t head = data[at++];
    const int table = head & 0x0F;
    const bool wide = (head >> 4) != 0;
    if (at + (wide ? 128u : 64u) > size) break;  // a cut table counts as absent
    if (table == 0) reference = &kStdLuminance;
    else if (table == 1) reference = &kStdChrominance;
    for (int k = 0; k < 64; ++k) {
      const int32_t x = wide ? (data[at] << 8) | data[at + 1] : data[at];
      at += wide ? 2 : 1;
      if (!reference) continue;
      const double q = 100.0 * x / (*reference)[k];
      sum += q;
      sumSquares += q * q;
      if (x != 1) allOnes = false;
    }
    if (!reference) continue;
    sum /= 64;
    sumSquares /= 64;
    const double scale = sum;
    const double quality = allOnes ? 100 : scale <= 100 ? (200 - scale) / 2 : 5000 / scale;
    if (ShowTags) std::printf("Quantisation table %d: quality about %.0f\n", table, quality);
    if (table == 0) fSummary.EstimatedQuality = static_cast<int32_t>(quality + 0.5);
  }
}
