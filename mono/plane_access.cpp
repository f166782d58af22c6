/*
 * Opens an image's whole bounds as one writable 16-bit plane, throwing a program error for any
 * other pixel type or for interleaved planes.
 */
#include "mono/plane_access.h"

#include "sdk/base/dng_errors.h"

StagePlane::StagePlane(dng_image& image) : fBuffer(image, image.Bounds()) {
  if (image.PixelType() != ttShort) ThrowProgramError("a 16-bit plane for the pixel loops");
  if (fBuffer.fColStep != 1) ThrowProgramError("one-plane rows for the pixel loops");
  fRows = PlaneView<uint16_t>(fBuffer, 0);
}

std::unique_ptr<dng_image> CopyImage(const dng_image& image) { return std::unique_ptr<dng_image>(image.Clone()); }
