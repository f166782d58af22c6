#pragma once
// The area, planes and row/column pitch that the per-sample opcodes act on.
#include "sdk/base/dng_rect.h"
#include "sdk/base/dng_types.h"

class dng_stream;

class dng_area_spec {
 public:
  static constexpr uint32 kDataSize = 32;

  dng_rect fArea;
  uint32 fPlane = 0;
  uint32 fPlanes = 1;
  uint32 fRowPitch = 1;
  uint32 fColPitch = 1;

  dng_area_spec() = default;
  dng_area_spec(const dng_rect& area, uint32 plane, uint32 planes, uint32 rowPitch, uint32 colPitch)
      : fArea(area), fPlane(plane), fPlanes(planes), fRowPitch(rowPitch), fColPitch(colPitch) {}

  // Reads top, left, bottom, right, plane, planes, row pitch, column pitch; checks them.
  void GetData(dng_stream& stream);
  void PutData(dng_stream& stream) const;

  // The part of the area inside the image.
  dng_rect Overlap(const dng_rect& imageBounds) const { return fArea & imageBounds; }
  // Planes of an image with imagePlanes planes that the spec reaches (0 when none).
  uint32 PlanesWithin(uint32 imagePlanes) const {
    return fPlane >= imagePlanes ? 0 : (fPlanes < imagePlanes - fPlane ? fPlanes : imagePlanes - fPlane);
  }
  // Number of pitch steps over the area's rows and columns (sizes of per-row/column tables).
  uint32 RowSteps() const { return (fArea.H() + fRowPitch - 1) / fRowPitch; }
  uint32 ColSteps() const { return (fArea.W() + fColPitch - 1) / fColPitch; }
};
