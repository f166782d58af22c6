#include "sdk/base/dng_memory.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

#include "platform/core/zeroed_block.h"
#include "sdk/base/dng_errors.h"

namespace {

// Blocks are 64-byte aligned so that pixel rows start on cache lines.
class dng_malloc_block final : public dng_memory_block {
 public:
  explicit dng_malloc_block(size_t size) : dng_memory_block(size), fAllocated(size) {
    if (size > size_t(-1) - 64) ThrowMemoryFull("block size overflows");
    void* p = tav::AllocateZeroed(size);
    if (!p) ThrowMemoryFull();
    SetBuffer(p);
  }
  ~dng_malloc_block() override { tav::FreeZeroed(Buffer(), fAllocated); }

 private:
  size_t fAllocated;
};

}  // namespace

dng_memory_allocator gDefaultDNGMemoryAllocator;

dng_memory_block* dng_memory_allocator::Allocate(size_t size) {
  // Anything beyond this cannot be a real raw image and would only stress the system.
  // Also refuse more than the machine's memory: zero-filling it would only end in the OOM killer.
  constexpr size_t kMaxBlock = size_t(1) << 40;
  static const size_t physical = [] {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    return (pages > 0 && pageSize > 0) ? size_t(pages) * size_t(pageSize) : kMaxBlock;
  }();
  if (size > kMaxBlock || size > physical) ThrowMemoryFull("block too large");
  try {
    return new dng_malloc_block(size);
  } catch (const std::bad_alloc&) {
    ThrowMemoryFull();
  }
}

dng_memory_block* dng_memory_block::Clone(dng_memory_allocator& allocator) const {
  dng_memory_block* b = allocator.Allocate(fLogicalSize);
  if (fLogicalSize) std::memcpy(b->Buffer(), fBuffer, fLogicalSize);
  return b;
}
