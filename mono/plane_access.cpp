#include "mono/plane_access.h"

#include "sdk/base/dng_errors.h"

StagePlane::StagePlane(dng_image& image) : fBuffer(image, image.Bounds()) {
  if (image.PixelType() != ttShort) ThrowProgramError("a 16-bit plane for the pixel loops");
  if (fBuffer.fColStep != 1) ThrowProgramError("one-plane rows for the pixel loops");
  const dng_rect& a = fBuffer.fArea;
  fRows.base = fBuffer.DirtyPixel_uint16(a.t, a.l, 0);
  fRows.rowStep = fBuffer.fRowStep;
  fRows.height = std::max(0, a.b - a.t);
  fRows.width = std::max(0, a.r - a.l);
}

std::unique_ptr<dng_image> CopyImage(const dng_image& image) { return std::unique_ptr<dng_image>(image.Clone()); }
