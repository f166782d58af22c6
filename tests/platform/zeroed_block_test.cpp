#include "platform/core/zeroed_block.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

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

constexpr size_t kMiB = size_t(1) << 20;

// The process-wide bounds of the kept blocks, restored after a test.
struct FreedBlockLimits {
  FreedBlockLimits(size_t bytes, size_t count) { tav::SetFreedBlockLimits(bytes, count); }
  ~FreedBlockLimits() { tav::SetFreedBlockLimits(size_t(768) << 20, 12); }
};

// A block for overwriting, freed and asked for again at the same mapped size, is the kept one;
// zeroed blocks are never a kept one, and are not kept when freed.
TEST(ZeroedBlock, BlocksForOverwritingAreKeptAndZeroedOnesStayZero) {
  const FreedBlockLimits limits(64 * kMiB, 4);
  for (size_t size : {2 * kMiB, 3 * kMiB + 5, 9 * kMiB}) {
    SCOPED_TRACE(size);
    auto* p = static_cast<uint8_t*>(tav::AllocateForOverwrite(size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
    std::memset(p, 0xA5, size);
    tav::FreeZeroed(p, size);
    const size_t kept = tav::FreedBlockBytes();
    EXPECT_GE(kept, size) << "not kept";
    auto* z = static_cast<uint8_t*>(tav::AllocateZeroed(size - 3));
    ASSERT_NE(z, nullptr);
    EXPECT_NE(z, p);
    for (size_t i = 0; i < size - 3; i += 4093) ASSERT_EQ(z[i], 0) << i;
    EXPECT_EQ(z[size - 4], 0);
    z[0] = 1;
    tav::FreeZeroed(z, size - 3);
    EXPECT_EQ(tav::FreedBlockBytes(), kept) << "a zeroed block was kept";
    auto* q = static_cast<uint8_t*>(tav::AllocateForOverwrite(size - 3));
    EXPECT_EQ(q, p) << "the kept block was not used";
    q[size - 4] = 1;
    tav::FreeZeroed(q, size - 3);
  }
}

// Bytes and count kept stay within their bounds whatever is freed; with no room nothing is kept.
TEST(ZeroedBlock, KeptBlocksStayWithinTheirBounds) {
  struct Case {
    size_t bytes, count;
  } cases[] = {{10 * kMiB, 100}, {1000 * kMiB, 3}, {0, 12}, {64 * kMiB, 0}, {3 * kMiB, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes, " + std::to_string(c.count) + " blocks");
    const FreedBlockLimits limits(c.bytes, c.count);
    std::vector<std::pair<void*, size_t>> blocks;
    for (size_t mb : {1, 2, 4, 4, 6, 1, 8}) blocks.push_back({tav::AllocateForOverwrite(mb * kMiB), mb * kMiB});
    for (auto& [p, size] : blocks) {
      ASSERT_NE(p, nullptr);
      tav::FreeZeroed(p, size);
      EXPECT_LE(tav::FreedBlockBytes(), c.bytes);
      // Each kept block is a whole number of 2 MB pages: the count bound caps the bytes too.
      EXPECT_LE(tav::FreedBlockBytes(), c.count * 8 * kMiB);
    }
    if (c.count == 0 || c.bytes < 2 * kMiB) {
      EXPECT_EQ(tav::FreedBlockBytes(), 0u);
    }
  }
}

// Kept blocks go back to the kernel once nobody allocates or frees for a while.
TEST(ZeroedBlock, KeptBlocksAreGivenBackWhenIdle) {
  const FreedBlockLimits limits(64 * kMiB, 4);
  void* p = tav::AllocateForOverwrite(4 * kMiB);
  tav::FreeZeroed(p, 4 * kMiB);
  ASSERT_GT(tav::FreedBlockBytes(), 0u);
  // The idle time is a second; the cap only guards against a hang.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (tav::FreedBlockBytes() > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(tav::FreedBlockBytes(), 0u);
}

// Threads allocating, writing and freeing blocks of a few sizes at once, zeroed and for
// overwriting: each zeroed one is zero and every block is its user's own (the thread sanitizer build checks the bookkeeping).
TEST(ZeroedBlock, ThreadsShareTheKeptBlocks) {
  const FreedBlockLimits limits(48 * kMiB, 6);
  std::atomic<int> dirty{0}, shared{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        const size_t size = (1 + (t + i) % 3) * 2 * kMiB;
        const bool zeroed = (t + i) % 2 == 0;
        auto* p = static_cast<uint8_t*>(zeroed ? tav::AllocateZeroed(size) : tav::AllocateForOverwrite(size));
        if (!p) continue;
        if (zeroed && (p[0] != 0 || p[size / 2] != 0 || p[size - 1] != 0)) ++dirty;
        const uint8_t mark = uint8_t(t + 1);
        p[0] = p[size / 2] = p[size - 1] = mark;
        std::this_thread::yield();
        if (p[0] != mark || p[size / 2] != mark || p[size - 1] != mark) ++shared;
        tav::FreeZeroed(p, size);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(dirty.load(), 0);
  EXPECT_EQ(shared.load(), 0);
  EXPECT_LE(tav::FreedBlockBytes(), 48 * kMiB);
}

}  // namespace
