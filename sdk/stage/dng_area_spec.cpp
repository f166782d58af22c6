/*
 * Reads and writes an area spec as eight 32-bit values in a fixed order (top, left, bottom, right,
 * plane, planes, row pitch, column pitch), 32 bytes in all. GetData rejects values that the rect
 * and the step counts could not use.
 */
#include "sdk/stage/dng_area_spec.h"

#include <limits>

#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_stream.h"

void dng_area_spec::GetData(dng_stream& stream) {
  const uint32 t = stream.Get_uint32();
  const uint32 l = stream.Get_uint32();
  const uint32 b = stream.Get_uint32();
  const uint32 r = stream.Get_uint32();
  fPlane = stream.Get_uint32();
  fPlanes = stream.Get_uint32();
  fRowPitch = stream.Get_uint32();
  fColPitch = stream.Get_uint32();

  // Edges must fit int32 before the cast to dng_rect, and top and left may not pass bottom and
  // right. An empty area passes.
  constexpr uint32 kMax = uint32(std::numeric_limits<int32>::max());
  if (t > kMax || l > kMax || b > kMax || r > kMax || t > b || l > r) ThrowBadFormat("opcode area");
  // At least one plane, and plane and planes each at most 0xFFFF.
  if (fPlanes == 0 || fPlanes > 0xFFFF || fPlane > 0xFFFF) ThrowBadFormat("opcode planes");
  // A zero pitch would divide by zero in RowSteps and ColSteps.
  if (fRowPitch == 0 || fColPitch == 0) ThrowBadFormat("opcode pitch");
  fArea = dng_rect(int32(t), int32(l), int32(b), int32(r));
}

void dng_area_spec::PutData(dng_stream& stream) const {
  stream.Put_uint32(uint32(fArea.t));
  stream.Put_uint32(uint32(fArea.l));
  stream.Put_uint32(uint32(fArea.b));
  stream.Put_uint32(uint32(fArea.r));
  stream.Put_uint32(fPlane);
  stream.Put_uint32(fPlanes);
  stream.Put_uint32(fRowPitch);
  stream.Put_uint32(fColPitch);
}
