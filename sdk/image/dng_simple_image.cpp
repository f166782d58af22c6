/*
 * A simple image allocates one block at construction and describes it with a single planar pixel
 * buffer whose rows are padded to a multiple of 64 bytes. Tile buffers handed out by
 * AcquireTileBuffer point straight into that block with the same steps. Trim moves only the data
 * pointer and the bounds, never the memory.
 */
#include "sdk/image/dng_simple_image.h"

#include <cstring>

#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_safe_arith.h"
#include "sdk/image/dng_tile_buffer.h"

namespace {
// Sample count per padded row; overflow is a memory error (the image cannot exist).
uint32 PaddedRow(uint32 width, uint32 pixelSize) {
  // The base constructor has already rejected size 0, so unit is 64, 32, 16 or 8 samples; width
  // 100 with 2-byte samples rounds up to 128 samples, 256 bytes.
  const uint32 unit = 64 / pixelSize;
  const uint64 padded = (uint64(width) + unit - 1) / unit * unit;
  if (padded > 0x7FFFFFFFu) ThrowMemoryFull("image row too wide");
  return uint32(padded);
}
}  // namespace

dng_simple_image::dng_simple_image(const dng_rect& bounds, uint32 planes, uint32 pixelType,
                                   dng_memory_allocator& allocator)
    : dng_image(bounds, planes, pixelType), fAllocator(allocator) {
  const uint32 size = PixelSize();
  const uint32 rowStep = PaddedRow(bounds.W(), size);
  const uint64 planeStep = uint64(rowStep) * bounds.H();
  // The plane step must fit the buffer's int32 step and planes stays at most 0xFFFF; the byte
  // total is then checked for 64-bit overflow before allocating.
  if (planeStep > 0x7FFFFFFFu || planes > 0xFFFF) ThrowMemoryFull("image too large");
  uint64 bytes = 0;
  if (__builtin_mul_overflow(planeStep, uint64(planes) * size, &bytes)) ThrowMemoryFull("image too large");
  fMemory.Reset(allocator.Allocate(size_t(bytes)));

  fBuffer.fArea = bounds;
  fBuffer.fPlane = 0;
  fBuffer.fPlanes = planes;
  fBuffer.fRowStep = int32(rowStep);
  fBuffer.fColStep = 1;
  fBuffer.fPlaneStep = int32(planeStep);
  fBuffer.fPixelType = pixelType;
  fBuffer.fPixelSize = size;
  fBuffer.fData = fMemory->Buffer();
}

dng_image* dng_simple_image::Clone() const {
  AutoPtr<dng_simple_image> copy(new dng_simple_image(fBounds, fPlanes, fPixelType, fAllocator));
  // The copy gets fresh padded memory for the current bounds; only the samples inside the bounds
  // are copied, not row padding.
  if (fBounds.NotEmpty()) copy->fBuffer.CopyArea(fBuffer, fBounds, 0, fPlanes);
  return copy.Release();
}

void dng_simple_image::SetPixelType(uint32 pixelType) {
  dng_image::SetPixelType(pixelType);
  // The buffer keeps its own pixel type, which RowContiguousBuffer compares with the image's, so
  // both must change together.
  fBuffer.fPixelType = pixelType;
}

void dng_simple_image::Trim(const dng_rect& r) {
  const dng_rect keep = r & fBounds;
  if (keep.IsEmpty()) {
    fBounds = dng_rect();
    fBuffer.fArea = fBounds;
    return;
  }
  // fData moves to the kept top-left and the bounds restart at (0, 0), while the row and plane
  // steps stay those of the full block. Keeping rows 10..19 of a 100-row image leaves a 10-row
  // image whose row 0 is old row 10.
  fBuffer.fData = fBuffer.DirtyPixel(keep.t, keep.l, 0);
  fBounds = dng_rect(keep.H(), keep.W());
  fBuffer.fArea = fBounds;
}

void dng_simple_image::AcquireTileBuffer(dng_tile_buffer& buffer, const dng_rect& area, bool dirty) const {
  buffer.fArea = area;
  buffer.fPlane = 0;
  buffer.fPlanes = fPlanes;
  buffer.fRowStep = fBuffer.fRowStep;
  buffer.fColStep = fBuffer.fColStep;
  buffer.fPlaneStep = fBuffer.fPlaneStep;
  buffer.fPixelType = fPixelType;
  buffer.fPixelSize = fBuffer.fPixelSize;
  // The tile's area starts at area's top-left, so its data pointer is the image sample there; the
  // const_cast lets dirty tiles write through this const method.
  buffer.fData = const_cast<void*>(fBuffer.ConstPixel(area.t, area.l, 0));
  buffer.fDirty = dirty;
}

const dng_pixel_buffer* RowContiguousBuffer(const dng_image& image) {
  const auto* simple = dynamic_cast<const dng_simple_image*>(&image);
  if (!simple) return nullptr;
  const dng_pixel_buffer& buffer = simple->Buffer();
  // A subclass that is not a dng_simple_image, or a buffer whose type differs from the image's,
  // gives nullptr.
  return buffer.fColStep == 1 && buffer.fPixelType == image.PixelType() ? &buffer : nullptr;
}

dng_pixel_buffer* RowContiguousBuffer(dng_image& image) {
  return const_cast<dng_pixel_buffer*>(RowContiguousBuffer(static_cast<const dng_image&>(image)));
}
