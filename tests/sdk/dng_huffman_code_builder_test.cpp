#include "sdk/codecs/dng_huffman_code_builder.h"

#include <gtest/gtest.h>

namespace {

// Checks the code is a prefix code of at most 16 bits that leaves the all-ones code unused.
void ExpectValidCode(const dng_huffman_code_builder& b, const uint64_t* freq) {
  double kraft = 0;
  uint32_t total = 0;
  for (int l = 0; l < 16; ++l) {
    kraft += b.Counts()[l] / double(1u << (l + 1));
    total += b.Counts()[l];
  }
  EXPECT_LT(kraft, 1.0);
  EXPECT_EQ(total, b.ValueCount());
  for (uint32_t s = 0; s < dng_huffman_code_builder::kSymbols; ++s) {
    if (freq[s]) {
      EXPECT_GE(b.Length(s), 1u) << s;
      EXPECT_LE(b.Length(s), 16u) << s;
      EXPECT_NE(b.Code(s), (1u << b.Length(s)) - 1) << "all-ones code for " << s;
    }
  }
}

}  // namespace

TEST(HuffmanCodeBuilder, LimitsSkewedCountsToSixteenBits) {
  // Counts of 3^s make every merge join the chain: an 18-level deep tree without the limit.
  uint64_t freq[17];
  freq[0] = 1;
  for (int i = 1; i < 17; ++i) freq[i] = freq[i - 1] * 3;
  dng_huffman_code_builder b(freq);
  ExpectValidCode(b, freq);
  EXPECT_EQ(b.Length(16), 1u);
  EXPECT_GT(b.Counts()[15], 0);
}

TEST(HuffmanCodeBuilder, FrequentSymbolsGetShortCodes) {
  uint64_t freq[17] = {};
  freq[0] = 1000;
  freq[3] = 100;
  freq[9] = 1;
  dng_huffman_code_builder b(freq);
  ExpectValidCode(b, freq);
  EXPECT_EQ(b.ValueCount(), 3u);
  EXPECT_LE(b.Length(0), b.Length(3));
  EXPECT_LE(b.Length(3), b.Length(9));

  uint64_t one[17] = {};
  one[5] = 42;
  dng_huffman_code_builder single(one);
  ExpectValidCode(single, one);
  EXPECT_EQ(single.Length(5), 1u);
}
