#pragma once
// A growable stream in memory, for reading back what was written (or a copy of given bytes).
#include "sdk/base/dng_memory.h"
#include "sdk/base/dng_stream.h"

class dng_memory_stream : public dng_stream {
 public:
  explicit dng_memory_stream(dng_memory_allocator& allocator, dng_abort_sniffer* sniffer = nullptr,
                             uint32 bufferSize = kSmallBufferSize);
  ~dng_memory_stream() override;

  // The stream's bytes as one new block (the stream is flushed first).
  dng_memory_block* AsMemoryBlock(dng_memory_allocator& allocator);

 protected:
  uint64 DoGetLength() override { return fMemoryLength; }
  void DoRead(void* data, uint64 count, uint64 offset) override;
  void DoSetLength(uint64 length) override;
  void DoWrite(const void* data, uint64 count, uint64 offset) override;

 private:
  void Reserve(uint64 capacity);

  dng_memory_allocator& fAllocator;
  dng_memory_block* fBlock = nullptr;
  uint64 fMemoryLength = 0;
};
