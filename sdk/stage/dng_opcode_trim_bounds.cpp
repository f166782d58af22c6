/*
 * Keeps only a rectangle of the image. The stream constructor reads it as four unsigned values
 * (top, left, bottom, right) and checks that each fits an int32 and that the rectangle is not
 * empty. Apply intersects it with the current image bounds and trims the image to the result.
 */
#include "sdk/stage/dng_opcode_trim_bounds.h"

#include <limits>

#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_stream.h"
#include "sdk/image/dng_image.h"

dng_opcode_TrimBounds::dng_opcode_TrimBounds(const dng_rect& bounds)
    : dng_opcode(dngOpcode_TrimBounds, dngVersion_1_3_0_0, kFlag_None), fBounds(bounds) {}

dng_opcode_TrimBounds::dng_opcode_TrimBounds(dng_stream& stream) : dng_opcode(dngOpcode_TrimBounds, stream) {
  // Four 4-byte values.
  if (stream.Get_uint32() != 16) ThrowBadFormat("trim bounds byte count");
  uint32 v[4];
  for (uint32& x : v) x = stream.Get_uint32();
  constexpr uint32 kMax = uint32(std::numeric_limits<int32>::max());
  // Each edge must fit an int32, with top < bottom and left < right.
  if (v[0] > kMax || v[1] > kMax || v[2] > kMax || v[3] > kMax || v[0] >= v[2] || v[1] >= v[3])
    ThrowBadFormat("trim bounds");
  fBounds = dng_rect(int32(v[0]), int32(v[1]), int32(v[2]), int32(v[3]));
}

void dng_opcode_TrimBounds::Apply(dng_host&, dng_negative&, AutoPtr<dng_image>& image) {
  if (!image) return;
  // Bounds of (0,0,100,100) on an image of (10,10,50,50) keep (10,10,50,50), which equals the
  // image bounds, so no trim happens.
  const dng_rect keep = fBounds & image->Bounds();
  // A rectangle that misses the image entirely is a format error, not a silent no-op.
  if (keep.IsEmpty()) ThrowBadFormat("trim bounds outside the image");
  if (keep != image->Bounds()) image->Trim(keep);
}

void dng_opcode_TrimBounds::PutParameters(dng_stream& stream) const {
  // Mirrors the layout that the stream constructor reads.
  stream.Put_uint32(16);
  stream.Put_uint32(uint32(fBounds.t));
  stream.Put_uint32(uint32(fBounds.l));
  stream.Put_uint32(uint32(fBounds.b));
  stream.Put_uint32(uint32(fBounds.r));
}
