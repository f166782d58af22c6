#include "platform/core/zeroed_block.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace tav {
namespace {

// From this size on, blocks are mapped from the kernel.
constexpr size_t kMapFrom = size_t(1) << 20;
constexpr size_t kHugePage = size_t(2) << 20;

size_t MappedSize(size_t size) { return (size + kHugePage - 1) & ~(kHugePage - 1); }

}  // namespace

void* AllocateZeroed(size_t size) {
  if (size == 0) size = 1;
  if (size < kMapFrom) {
    const size_t rounded = (size + 63) & ~size_t(63);
    void* p = std::aligned_alloc(64, rounded);
    if (p) std::memset(p, 0, rounded);
    return p;
  }
  if (size > size_t(-1) - 2 * kHugePage) return nullptr;
  // Map a huge page more than needed and keep the 2 MB aligned part, so that the kernel can back
  // the block with huge pages.
  const size_t length = MappedSize(size);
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

void FreeZeroed(void* p, size_t size) {
  if (!p) return;
  if (size == 0) size = 1;
  if (size < kMapFrom) {
    std::free(p);
    return;
  }
  munmap(p, MappedSize(size));
}

}  // namespace tav
