/*
 * Checks the bit unpackers against a plain reference packer. The packer writes each row most
 * significant bit first and pads it to a byte boundary. UnpackBitsMSB must then recover every
 * width from 1 to 16 bits into rows wider than the data without touching the extra cells. Unpack16
 * must honour both byte orders. Input too short for the requested rows, or a width above 16, must
 * raise dng_error_bad_format.
 */
#include "sdk/codecs/dng_bit_unpack.h"

#include <gtest/gtest.h>

#include <random>

#include "sdk/base/dng_errors.h"
#include "tests/sdk/error_code_of.h"

namespace {

// Packs rows MSB first, one bit at a time, padding each row to a whole byte.
std::vector<uint8_t> Pack(const std::vector<uint16_t>& v, uint32_t bits, uint32_t rows, uint32_t rowSamples) {
  std::vector<uint8_t> out;
  for (uint32_t r = 0; r < rows; ++r) {
    // acc gathers bits until n reaches 8, then the byte is emitted and both reset.
    uint32_t acc = 0, n = 0;
    for (uint32_t i = 0; i < rowSamples; ++i)
      for (int b = (int)bits - 1; b >= 0; --b) {
        acc = (acc << 1) | ((v[r * rowSamples + i] >> b) & 1);
        if (++n == 8) {
          out.push_back((uint8_t)acc);
          acc = n = 0;
        }
      }
    // Left-aligns a partial last byte with zero low bits. For 12 bits x 5 samples = 60 bits, seven
    // full bytes leave n = 4, and the eighth byte is acc << 4.
    if (n) out.push_back((uint8_t)(acc << (8 - n)));
  }
  return out;
}

}  // namespace

TEST(BitUnpack, EveryWidthWithRowPadding) {
  std::mt19937 rng(1);
  for (uint32_t bits = 1; bits <= 16; ++bits) {
    for (uint32_t rowSamples : {1u, 5u, 8u, 13u}) {
      const uint32_t rows = 3;
      std::vector<uint16_t> v(rows * rowSamples);
      for (auto& x : v) x = (uint16_t)(rng() & ((1u << bits) - 1));
      const auto packed = Pack(v, bits, rows, rowSamples);
      // The packer's output size must agree with PackedRowBytes, which is the row's bit count
      // rounded up to whole bytes.
      ASSERT_EQ(packed.size(), rows * PackedRowBytes(bits, rowSamples));
      // The output step is two samples wider than the row, so the cell just past each row can show
      // any write beyond rowSamples.
      const ptrdiff_t step = rowSamples + 2;
      std::vector<uint16_t> out(rows * step, 0x5A5A);
      UnpackBitsMSB(packed.data(), packed.size(), bits, rows, rowSamples, out.data(), step);
      for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t i = 0; i < rowSamples; ++i)
          ASSERT_EQ(out[r * step + i], v[r * rowSamples + i]) << bits << " bits, " << rowSamples << " per row";
        // The 0x5A5A fill must survive in the first guard cell of each row.
        EXPECT_EQ(out[r * step + rowSamples], 0x5A5A);
      }
    }
  }
}

TEST(BitUnpack, SixteenBitByteOrders) {
  const std::vector<uint8_t> bytes = {0x12, 0x34, 0xAB, 0xCD, 0x00, 0xFF};
  std::vector<uint16_t> out(3);
  // true reads each pair as high byte first, so 0x12, 0x34 becomes 0x1234; false swaps them.
  Unpack16(bytes.data(), bytes.size(), true, 1, 3, out.data(), 3);
  EXPECT_EQ(out, (std::vector<uint16_t>{0x1234, 0xABCD, 0x00FF}));
  Unpack16(bytes.data(), bytes.size(), false, 1, 3, out.data(), 3);
  EXPECT_EQ(out, (std::vector<uint16_t>{0x3412, 0xCDAB, 0xFF00}));
}

TEST(BitUnpack, ShortDataIsAFormatError) {
  std::vector<uint8_t> bytes(14);  // 12 bits x 9 samples = 14 bytes per row
  std::vector<uint16_t> out(2 * 9);
  EXPECT_NO_THROW(UnpackBitsMSB(bytes.data(), bytes.size(), 12, 1, 9, out.data(), 9));
  // Two rows of 9 twelve-bit samples need 28 bytes, but only 14 are given.
  EXPECT_EQ(ErrorCodeOf([&] { UnpackBitsMSB(bytes.data(), bytes.size(), 12, 2, 9, out.data(), 9); }), dng_error_bad_format);
  // One byte short of the 14 a single row needs.
  EXPECT_EQ(ErrorCodeOf([&] { UnpackBitsMSB(bytes.data(), 13, 12, 1, 9, out.data(), 9); }), dng_error_bad_format);
  // 17 bits is wider than a 16-bit output sample, so the width itself is refused.
  EXPECT_EQ(ErrorCodeOf([&] { UnpackBitsMSB(bytes.data(), bytes.size(), 17, 1, 2, out.data(), 9); }), dng_error_bad_format);
  // 8 sixteen-bit samples need 16 bytes, more than the 14 given.
  EXPECT_EQ(ErrorCodeOf([&] { Unpack16(bytes.data(), bytes.size(), true, 1, 8, out.data(), 9); }), dng_error_bad_format);
}
