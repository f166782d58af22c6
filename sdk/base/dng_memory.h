#pragma once
// Memory blocks and the allocator that every large buffer of the DNG layer comes from.
#include <cstddef>

#include "sdk/base/dng_types.h"

class dng_memory_block {
 public:
  virtual ~dng_memory_block() = default;
  dng_memory_block(const dng_memory_block&) = delete;
  dng_memory_block& operator=(const dng_memory_block&) = delete;

  size_t LogicalSize() const { return fLogicalSize; }

  void* Buffer() { return fBuffer; }
  const void* Buffer() const { return fBuffer; }

  char* Buffer_char() { return static_cast<char*>(fBuffer); }
  const char* Buffer_char() const { return static_cast<const char*>(fBuffer); }
  uint8* Buffer_uint8() { return static_cast<uint8*>(fBuffer); }
  const uint8* Buffer_uint8() const { return static_cast<const uint8*>(fBuffer); }
  uint16* Buffer_uint16() { return static_cast<uint16*>(fBuffer); }
  const uint16* Buffer_uint16() const { return static_cast<const uint16*>(fBuffer); }
  int16* Buffer_int16() { return static_cast<int16*>(fBuffer); }
  const int16* Buffer_int16() const { return static_cast<const int16*>(fBuffer); }
  uint32* Buffer_uint32() { return static_cast<uint32*>(fBuffer); }
  const uint32* Buffer_uint32() const { return static_cast<const uint32*>(fBuffer); }
  int32* Buffer_int32() { return static_cast<int32*>(fBuffer); }
  const int32* Buffer_int32() const { return static_cast<const int32*>(fBuffer); }
  real32* Buffer_real32() { return static_cast<real32*>(fBuffer); }
  const real32* Buffer_real32() const { return static_cast<const real32*>(fBuffer); }
  real64* Buffer_real64() { return static_cast<real64*>(fBuffer); }
  const real64* Buffer_real64() const { return static_cast<const real64*>(fBuffer); }

  // A new block of the same size and contents, from the given allocator.
  dng_memory_block* Clone(class dng_memory_allocator& allocator) const;

 protected:
  explicit dng_memory_block(size_t logicalSize) : fLogicalSize(logicalSize) {}
  void SetBuffer(void* p) { fBuffer = p; }

 private:
  size_t fLogicalSize;
  void* fBuffer = nullptr;
};

class dng_memory_allocator {
 public:
  virtual ~dng_memory_allocator() = default;
  // A zero-filled block of the given size; throws the memory error when none can be had.
  virtual dng_memory_block* Allocate(size_t size);
};

// The process-wide default allocator (stateless, shared by every thread).
extern dng_memory_allocator gDefaultDNGMemoryAllocator;
