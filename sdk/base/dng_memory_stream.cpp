/*
 * Backs a dng_stream with one growing allocator block. fMemoryLength is the stream's length and
 * the block's size only its capacity. Reads past the length throw end-of-file, while writes and
 * length changes grow the block and zero any gap they open.
 */
#include "sdk/base/dng_memory_stream.h"

#include <algorithm>
#include <cstring>

#include "sdk/base/dng_errors.h"

dng_memory_stream::dng_memory_stream(dng_memory_allocator& allocator, dng_abort_sniffer* sniffer, uint32 bufferSize)
    : dng_stream(sniffer, bufferSize), fAllocator(allocator) {}

dng_memory_stream::~dng_memory_stream() {
  try {
    Flush();
  } catch (...) {
  }
  delete fBlock;
}

void dng_memory_stream::Reserve(uint64 capacity) {
  const uint64 have = fBlock ? fBlock->LogicalSize() : 0;
  if (capacity <= have) return;
  // Grows to at least double the old capacity and at least 64 KiB, so repeated small writes copy
  // rarely; for example, 100 KiB held and 101 KiB asked gives 200 KiB.
  uint64 grown = std::max<uint64>(capacity, std::max<uint64>(have * 2, 64 * 1024));
  dng_memory_block* b = fAllocator.Allocate(size_t(grown));
  if (fBlock) {
    // Only the logical bytes are copied; the rest of the new block stays as the allocator returned
    // it.
    std::memcpy(b->Buffer(), fBlock->Buffer(), size_t(fMemoryLength));
    delete fBlock;
  }
  fBlock = b;
}

void dng_memory_stream::DoRead(void* data, uint64 count, uint64 offset) {
  if (offset > fMemoryLength || count > fMemoryLength - offset) ThrowEndOfFile();
  if (count) std::memcpy(data, fBlock->Buffer_uint8() + offset, size_t(count));
}

void dng_memory_stream::DoSetLength(uint64 length) {
  Reserve(length);
  // A shrink leaves the old bytes in the block, and a later grow zeroes them again here, so reads
  // never see stale data.
  if (length > fMemoryLength) std::memset(fBlock->Buffer_uint8() + fMemoryLength, 0, size_t(length - fMemoryLength));
  fMemoryLength = length;
}

void dng_memory_stream::DoWrite(const void* data, uint64 count, uint64 offset) {
  const uint64 end = offset + count;
  Reserve(end);
  if (offset > fMemoryLength) std::memset(fBlock->Buffer_uint8() + fMemoryLength, 0, size_t(offset - fMemoryLength));
  std::memcpy(fBlock->Buffer_uint8() + offset, data, size_t(count));
  fMemoryLength = std::max(fMemoryLength, end);
}

dng_memory_block* dng_memory_stream::AsMemoryBlock(dng_memory_allocator& allocator) {
  Flush();
  dng_memory_block* b = allocator.Allocate(size_t(fMemoryLength));
  if (fMemoryLength) std::memcpy(b->Buffer(), fBlock->Buffer(), size_t(fMemoryLength));
  return b;
}
