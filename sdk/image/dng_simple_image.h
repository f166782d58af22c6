#pragma once
// An image held in one memory block, plane after plane (planar), rows padded to 64 bytes.
#include "sdk/base/dng_auto_ptr.h"
#include "sdk/base/dng_memory.h"
#include "sdk/image/dng_image.h"

class dng_simple_image : public dng_image {
 public:
  // Throws the memory error when the image does not fit the allocator or the address space.
  dng_simple_image(const dng_rect& bounds, uint32 planes, uint32 pixelType, dng_memory_allocator& allocator);

  dng_image* Clone() const override;
  void SetPixelType(uint32 pixelType) override;
  void Trim(const dng_rect& r) override;

  // The whole image as one pixel buffer (for plane views and hot loops).
  const dng_pixel_buffer& Buffer() const { return fBuffer; }
  dng_pixel_buffer& Buffer() { return fBuffer; }

 protected:
  void AcquireTileBuffer(dng_tile_buffer& buffer, const dng_rect& area, bool dirty) const override;

 private:
  dng_pixel_buffer fBuffer;
  AutoPtr<dng_memory_block> fMemory;
  dng_memory_allocator& fAllocator;
};

// The whole-image buffer of an image held in memory whose samples lie side by side along each
// row (column step 1), for loops that work in place; nullptr for any other image.
const dng_pixel_buffer* RowContiguousBuffer(const dng_image& image);
dng_pixel_buffer* RowContiguousBuffer(dng_image& image);
