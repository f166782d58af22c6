/*
 * A host whose negatives come from the given factory, or from the base host when the factory is
 * null; a null negative throws memory-full.
 */
#include "dng/shared/class_sblmhost.h"

#include "sdk/base/dng_errors.h"
#include "sdk/negative/dng_negative.h"

SBLMHost::SBLMHost(dng_memory_allocator* allocator, NegativeFactory factory)
    : dng_host(allocator, nullptr), fFactory(factory) {}

SBLMHost::~SBLMHost() = default;

dng_negative* SBLMHost::Make_dng_negative() {
  dng_negative* negative = fFactory ? fFactory(*this) : dng_host::Make_dng_negative();
  if (!negative) ThrowMemoryFull("negative");
  return negative;
}
