#pragma once
// A rectangle of pixels in memory: area, planes and steps (in samples) between rows, columns and planes.
#include "sdk/base/dng_rect.h"
#include "sdk/base/dng_types.h"

enum : uint32 { pcInterleaved = 1, pcPlanar = 2 };

// Bytes per sample of a pixel type (ttByte, ttShort, ttFloat, ...); 0 for types that are not pixels.
uint32 PixelSizeForType(uint32 pixelType);
// Largest sample value of an integer pixel type (1 for float).
uint32 PixelRangeForType(uint32 pixelType);

class dng_pixel_buffer {
 public:
  dng_rect fArea;
  uint32 fPlane = 0;
  uint32 fPlanes = 1;
  int32 fRowStep = 0;
  int32 fColStep = 0;
  int32 fPlaneStep = 0;
  uint32 fPixelType = ttUndefined;
  uint32 fPixelSize = 0;
  void* fData = nullptr;
  bool fDirty = true;

  dng_pixel_buffer() = default;
  // A buffer over caller memory laid out tightly for the area (rows of W pixels).
  dng_pixel_buffer(const dng_rect& area, uint32 plane, uint32 planes, uint32 pixelType, uint32 planarConfiguration,
                   void* data);

  const dng_rect& Area() const { return fArea; }
  uint32 Plane() const { return fPlane; }
  uint32 Planes() const { return fPlanes; }
  int32 RowStep() const { return fRowStep; }
  int32 ColStep() const { return fColStep; }
  int32 PlaneStep() const { return fPlaneStep; }
  uint32 PixelType() const { return fPixelType; }
  uint32 PixelSize() const { return fPixelSize; }
  uint32 PixelRange() const { return PixelRangeForType(fPixelType); }

  const void* ConstPixel(int32 row, int32 col, uint32 plane = 0) const {
    return static_cast<const uint8*>(fData) + Offset(row, col, plane) * int64(fPixelSize);
  }
  void* DirtyPixel(int32 row, int32 col, uint32 plane = 0) {
    return static_cast<uint8*>(fData) + Offset(row, col, plane) * int64(fPixelSize);
  }

#define DNG_PIXEL_ACCESSORS(T)                                                                  \
  const T* ConstPixel_##T(int32 row, int32 col, uint32 plane = 0) const {                      \
    return static_cast<const T*>(ConstPixel(row, col, plane));                                 \
  }                                                                                             \
  T* DirtyPixel_##T(int32 row, int32 col, uint32 plane = 0) { return static_cast<T*>(DirtyPixel(row, col, plane)); }
  DNG_PIXEL_ACCESSORS(uint8)
  DNG_PIXEL_ACCESSORS(int8)
  DNG_PIXEL_ACCESSORS(uint16)
  DNG_PIXEL_ACCESSORS(int16)
  DNG_PIXEL_ACCESSORS(uint32)
  DNG_PIXEL_ACCESSORS(int32)
  DNG_PIXEL_ACCESSORS(real32)
#undef DNG_PIXEL_ACCESSORS

  // Sets every sample of the area (inside fArea) and planes to value (bits of the pixel type; for
  // float the value is taken as the bit pattern).
  void SetConstant(const dng_rect& area, uint32 plane, uint32 planes, uint32 value);
  void SetConstant_uint8(const dng_rect& area, uint32 plane, uint32 planes, uint8 v) { SetConstant(area, plane, planes, v); }
  void SetConstant_uint16(const dng_rect& area, uint32 plane, uint32 planes, uint16 v) { SetConstant(area, plane, planes, v); }
  void SetConstant_real32(const dng_rect& area, uint32 plane, uint32 planes, real32 v);
  void SetZero(const dng_rect& area, uint32 plane, uint32 planes) { SetConstant(area, plane, planes, 0); }

  // Copies area (inside both buffers) plane by plane; the pixel sizes must match.
  void CopyArea(const dng_pixel_buffer& src, const dng_rect& area, uint32 srcPlane, uint32 dstPlane, uint32 planes);
  void CopyArea(const dng_pixel_buffer& src, const dng_rect& area, uint32 plane, uint32 planes) {
    CopyArea(src, area, plane, plane, planes);
  }

  // True when the samples of area and planes are equal in both buffers.
  bool EqualArea(const dng_pixel_buffer& other, const dng_rect& area, uint32 plane, uint32 planes) const;

 private:
  int64 Offset(int32 row, int32 col, uint32 plane) const {
    return (int64(row) - fArea.t) * fRowStep + (int64(col) - fArea.l) * fColStep +
           (int64(plane) - int64(fPlane)) * fPlaneStep;
  }
};
