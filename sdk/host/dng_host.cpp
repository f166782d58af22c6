/*
 * Holds the allocator and abort sniffer that the DNG layer reaches through the host, and forwards
 * allocation, abort checks and area tasks to them. It also stores the caller's wishes about
 * metadata, image and output sizes, which ValidateSizes reconciles. Factory methods create the
 * negative and the simple image handed the host's allocator.
 */
#include "sdk/host/dng_host.h"
#include <algorithm>

#include "sdk/base/dng_abort_sniffer.h"
#include "sdk/base/dng_errors.h"
#include "sdk/image/dng_simple_image.h"
#include "sdk/negative/dng_negative.h"

// A null allocator falls back to the global default, so Allocator() always has a target. The
// sniffer may stay null.
dng_host::dng_host(dng_memory_allocator* allocator, dng_abort_sniffer* sniffer)
    : fAllocator(allocator ? allocator : &gDefaultDNGMemoryAllocator), fSniffer(sniffer) {}

dng_host::~dng_host() = default;

dng_memory_block* dng_host::Allocate(size_t logicalSize) { return fAllocator->Allocate(logicalSize); }

void dng_host::SniffForAbort() { dng_abort_sniffer::SniffForAbort(fSniffer); }

namespace {
// Preferred sizes near common preview sizes allow a slightly smaller minimum, so that sensors just
// under a power-of-two size still get the larger reduction factor.
struct MinimumForPreferred {
  uint32 lo, hi, minimum;
};
constexpr MinimumForPreferred kMinimumTable[] = {
    {160, 256, 160}, {490, 512, 448}, {980, 1024, 896}, {1960, 2048, 1792}, {2940, 3072, 2688}, {3920, 4096, 3584},
};
}  // namespace

// Zero means unset. The maximum clamps first, then the preferred size clamps the minimum. For
// example, maximum 1024 with the other two unset gives preferred 1024, then minimum 896 from the
// table.
void dng_host::ValidateSizes() {
  if (fMaximumSize) {
    fMinimumSize = std::min(fMinimumSize, fMaximumSize);
    fPreferredSize = std::min(fPreferredSize, fMaximumSize);
  }
  if (fPreferredSize) {
    fMinimumSize = std::min(fMinimumSize, fPreferredSize);
  } else if (fMaximumSize) {
    fPreferredSize = fMaximumSize;
  }
  // A preferred size outside every table range, such as 300, gives a minimum equal to it. A
  // preferred size of 0 leaves the minimum at 0.
  if (!fMinimumSize) {
    fMinimumSize = fPreferredSize;
    for (const auto& row : kMinimumTable)
      if (fPreferredSize >= row.lo && fPreferredSize <= row.hi) fMinimumSize = row.minimum;
  }
}

bool dng_host::SaveLinearDNG(const dng_negative&) const { return fSaveLinearDNG; }

bool dng_host::IsTransientError(int32) { return false; }

// Runs the task with this host's allocator and sniffer.
void dng_host::PerformAreaTask(dng_area_task& task, const dng_rect& area) {
  dng_area_task::Perform(task, area, &Allocator(), Sniffer());
}

dng_negative* dng_host::Make_dng_negative() { return dng_negative::Make(*this); }

// The image is created with new and returned as a raw pointer, so the caller must take charge of
// it.
dng_image* dng_host::Make_dng_image(const dng_rect& bounds, uint32 planes, uint32 pixelType) {
  return new dng_simple_image(bounds, planes, pixelType, Allocator());
}
