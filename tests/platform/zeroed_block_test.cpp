#include "platform/core/zeroed_block.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Sizes on both sides of the point where blocks come from the kernel, and odd ones.
const size_t kSizes[] = {1, 63, 64, 4097, (size_t(1) << 20) - 1, size_t(1) << 20, (size_t(3) << 20) + 5};

TEST(ZeroedBlock, BlocksAreZeroAlignedAndWritableToTheEnd) {
  for (size_t size : kSizes) {
    SCOPED_TRACE(size);
    auto* p = static_cast<uint8_t*>(tav::AllocateZeroed(size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
    for (size_t i = 0; i < size; i += 997) ASSERT_EQ(p[i], 0) << i;
    EXPECT_EQ(p[size - 1], 0);
    p[0] = 1;
    p[size - 1] = 2;
    tav::FreeZeroed(p, size);
  }
  tav::FreeZeroed(nullptr, 100);
}

TEST(ZeroedBlock, ArrayCopiesMovesAndResets) {
  for (size_t size : kSizes) {
    if (size < 3) continue;  // first, middle and last element must differ
    SCOPED_TRACE(size);
    tav::ZeroedArray<uint16_t> a(size);
    ASSERT_EQ(a.size(), size);
    a[0] = 7;
    a[size - 1] = 9;
    tav::ZeroedArray<uint16_t> b(a);
    EXPECT_TRUE(b == a);
    EXPECT_NE(b.data(), a.data());
    b[size / 2] ^= 1;
    EXPECT_FALSE(b == a);
    tav::ZeroedArray<uint16_t> c(std::move(b));
    EXPECT_EQ(b.size(), 0u);
    EXPECT_EQ(c[size - 1], 9);
    a = c;
    EXPECT_TRUE(a == c);
    // A reset gives zeros again, even where the old contents were written.
    a.Reset(size);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[size - 1], 0);
    a.Reset(0);
    EXPECT_EQ(a.data(), nullptr);
  }
}

}  // namespace
