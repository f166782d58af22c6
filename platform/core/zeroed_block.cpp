#include "platform/core/zeroed_block.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace tav {
namespace {

// From this size on, blocks are mapped from the kernel.
constexpr size_t kMapFrom = size_t(1) << 20;
constexpr size_t kHugePage = size_t(2) << 20;

size_t MappedSize(size_t size) { return (size + kHugePage - 1) & ~(kHugePage - 1); }

void* MapBlock(size_t length) {
  // Map a huge page more than needed and keep the 2 MB aligned part, so that the kernel can back
  // the block with huge pages.
  void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t end = start + length + kHugePage;
  if (end > aligned + length) munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
  void* p = reinterpret_cast<void*>(aligned);
  madvise(p, length, MADV_HUGEPAGE);
  return p;
}

// Large blocks for overwriting (a render's bitmap, its picture for the screen) kept when freed,
// for the next need of the same mapped size: a render maps them afresh and gives them back, and
// the kernel zeroes every fresh page again on its first touch, which nobody reads. Kept blocks are
// bounded in count and bytes (the oldest go first) and all go back to the kernel after an idle
// second, so a session's resident memory levels off. Zeroed blocks are always fresh: clearing a
// kept one costs more than the kernel's zeroing, which the first writers spread over their threads.
class FreedBlocks {
 public:
  // Never destroyed: blocks may be freed from static destructors.
  static FreedBlocks& Get() {
    static FreedBlocks* blocks = new FreedBlocks;
    return *blocks;
  }

  // A kept block of that mapped length (its old contents), or nullptr.
  void* Take(size_t length) {
    std::lock_guard<std::mutex> lock(fMutex);
    fLastUse = Clock::now();
    for (auto it = fBlocks.begin(); it != fBlocks.end(); ++it)
      if (it->length == length) {
        void* p = it->p;
        fBytes -= length;
        fBlocks.erase(it);
        return p;
      }
    return nullptr;
  }

  // Notes a block handed out for overwriting, which Keep may keep.
  void Lent(void* p) {
    std::lock_guard<std::mutex> lock(fMutex);
    fLent.push_back(p);
  }

  // Keeps a lent block, giving back the oldest ones past the bounds; false when it is not kept
  // (a zeroed block, or no room: the caller unmaps it).
  bool Keep(void* p, size_t length) {
    std::vector<Block> gone;
    bool kept = false;
    {
      std::lock_guard<std::mutex> lock(fMutex);
      const auto lent = std::find(fLent.begin(), fLent.end(), p);
      if (lent == fLent.end()) return false;
      fLent.erase(lent);
      fLastUse = Clock::now();
      if (length <= fMaxBytes && fMaxCount > 0) {
        fBlocks.push_back({p, length});
        fBytes += length;
        kept = true;
        while (fBytes > fMaxBytes || fBlocks.size() > fMaxCount) {
          gone.push_back(fBlocks.front());
          fBytes -= fBlocks.front().length;
          fBlocks.erase(fBlocks.begin());
        }
        if (!fTrimmer) {
          fTrimmer = true;
          std::thread([this] { TrimWhenIdle(); }).detach();
        }
      }
    }
    for (const Block& b : gone) munmap(b.p, b.length);
    return kept;
  }

  void SetLimits(size_t maxBytes, size_t maxCount) {
    std::vector<Block> gone;
    {
      std::lock_guard<std::mutex> lock(fMutex);
      fMaxBytes = maxBytes;
      fMaxCount = maxCount;
      while (!fBlocks.empty() && (fBytes > fMaxBytes || fBlocks.size() > fMaxCount)) {
        gone.push_back(fBlocks.front());
        fBytes -= fBlocks.front().length;
        fBlocks.erase(fBlocks.begin());
      }
    }
    for (const Block& b : gone) munmap(b.p, b.length);
  }

  size_t KeptBytes() {
    std::lock_guard<std::mutex> lock(fMutex);
    return fBytes;
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Block {
    void* p;
    size_t length;
  };
  static constexpr auto kIdle = std::chrono::seconds(1);

  FreedBlocks() {
    // At most an eighth of the machine's memory.
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    const size_t physical = pages > 0 && pageSize > 0 ? size_t(pages) * size_t(pageSize) : 0;
    fMaxBytes = std::min(fMaxBytes, physical / 8);
  }

  // Runs while blocks are kept: gives them all back once none was taken or freed for kIdle.
  void TrimWhenIdle() {
    for (;;) {
      std::this_thread::sleep_for(kIdle / 4);
      std::vector<Block> gone;
      {
        std::lock_guard<std::mutex> lock(fMutex);
        if (Clock::now() - fLastUse >= kIdle) {
          gone.swap(fBlocks);
          fBytes = 0;
        }
        if (fBlocks.empty() && gone.empty()) {
          fTrimmer = false;
          return;
        }
      }
      for (const Block& b : gone) munmap(b.p, b.length);
    }
  }

  std::mutex fMutex;
  std::vector<Block> fBlocks;  // oldest first
  std::vector<void*> fLent;    // blocks for overwriting now in use
  size_t fBytes = 0;
  size_t fMaxBytes = size_t(768) << 20;
  size_t fMaxCount = 12;
  Clock::time_point fLastUse = Clock::now();
  bool fTrimmer = false;
};

void* AllocateLarge(size_t size, bool zeroed) {
  if (size > size_t(-1) - 2 * kHugePage) return nullptr;
  const size_t length = MappedSize(size);
  if (zeroed) return MapBlock(length);
  FreedBlocks& kept = FreedBlocks::Get();
  void* p = kept.Take(length);
  if (!p) p = MapBlock(length);
  if (p) kept.Lent(p);
  return p;
}

}  // namespace

void* AllocateZeroed(size_t size) {
  if (size == 0) size = 1;
  if (size < kMapFrom) {
    const size_t rounded = (size + 63) & ~size_t(63);
    void* p = std::aligned_alloc(64, rounded);
    if (p) std::memset(p, 0, rounded);
    return p;
  }
  return AllocateLarge(size, true);
}

void* AllocateForOverwrite(size_t size) {
  if (size == 0) size = 1;
  if (size < kMapFrom) return std::aligned_alloc(64, (size + 63) & ~size_t(63));
  return AllocateLarge(size, false);
}

void FreeZeroed(void* p, size_t size) {
  if (!p) return;
  if (size == 0) size = 1;
  if (size < kMapFrom) {
    std::free(p);
    return;
  }
  const size_t length = MappedSize(size);
  if (!FreedBlocks::Get().Keep(p, length)) munmap(p, length);
}

void SetFreedBlockLimits(size_t maxBytes, size_t maxCount) { FreedBlocks::Get().SetLimits(maxBytes, maxCount); }

size_t FreedBlockBytes() { return FreedBlocks::Get().KeptBytes(); }

}  // namespace tav
