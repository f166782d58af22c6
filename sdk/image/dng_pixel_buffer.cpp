/*
 * Holds the pixel-type helpers and the pixel buffer's bulk operations. A buffer reaches a sample
 * at its data pointer plus (row - top) * row step + (col - left) * col step + (plane - first
 * plane) * plane step, all in samples, scaled by the pixel size. The constructor sets those steps
 * for planar or interleaved memory. SetConstant, CopyArea and EqualArea walk area rows through the
 * steps, using an integer type of the pixel's width so samples move as raw bits.
 */
#include "sdk/image/dng_pixel_buffer.h"

#include <cstring>

#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_safe_arith.h"

// Any type not listed returns 0, which the image and buffer constructors turn into a program
// error.
uint32 PixelSizeForType(uint32 pixelType) {
  switch (pixelType) {
    case ttByte:
    case ttSByte:
    case ttUndefined:
    case ttAscii:
      return 1;
    case ttShort:
    case ttSShort:
      return 2;
    case ttLong:
    case ttSLong:
    case ttFloat:
      return 4;
    case ttDouble:
      return 8;
    default:
      return 0;
  }
}

dng_pixel_buffer::dng_pixel_buffer(const dng_rect& area, uint32 plane, uint32 planes, uint32 pixelType,
                                   uint32 planarConfiguration, void* data)
    : fArea(area), fPlane(plane), fPlanes(planes), fPixelType(pixelType), fPixelSize(PixelSizeForType(pixelType)),
      fData(data) {
  if (fPixelSize == 0 || planes == 0) ThrowProgramError("pixel buffer type");
  const int32 w = ConvertUint32ToInt32(area.W());
  // Planar: each plane is a W x H block, so a 4 x 3 area gives col step 1, row step 4, plane step
  // 12. Interleaved: a pixel's planes sit together, so 3 planes over the same area give col step
  // 3, row step 12, plane step 1. The products go through the checked arithmetic helpers.
  if (planarConfiguration == pcPlanar) {
    fColStep = 1;
    fRowStep = w;
    fPlaneStep = ConvertUint32ToInt32(SafeUint32Mult(area.W(), area.H()));
  } else {
    fColStep = ConvertUint32ToInt32(planes);
    fRowStep = SafeInt32Mult(w, fColStep);
    fPlaneStep = 1;
  }
}

// Any type without a listed integer range, floats and doubles included, returns 1.
uint32 PixelRangeForType(uint32 pixelType) {
  switch (pixelType) {
    case ttByte:
    case ttSByte:
      return 0xFF;
    case ttShort:
    case ttSShort:
      return 0xFFFF;
    case ttLong:
    case ttSLong:
      return 0xFFFFFFFF;
    default:
      return 1;
  }
}

namespace {
template <typename T>
void Fill(dng_pixel_buffer& b, const dng_rect& area, uint32 plane, uint32 planes, T v) {
  for (uint32 p = plane; p < plane + planes; ++p)
    for (int32 row = area.t; row < area.b; ++row) {
      T* d = static_cast<T*>(b.DirtyPixel(row, area.l, p));
      const uint32 w = area.W();
      // Tight rows are filled with a simple loop; otherwise every col step-th sample is written,
      // with the index widened to int64 so c * step does not wrap.
      if (b.fColStep == 1) {
        for (uint32 c = 0; c < w; ++c) d[c] = v;
      } else {
        for (uint32 c = 0; c < w; ++c) d[int64(c) * b.fColStep] = v;
      }
    }
}
}  // namespace

void dng_pixel_buffer::SetConstant(const dng_rect& area, uint32 plane, uint32 planes, uint32 value) {
  // The area is clipped to the buffer, but the planes must lie inside the buffer's plane range or
  // it throws.
  const dng_rect a = area & fArea;
  if (a.IsEmpty() || planes == 0) return;
  if (plane < fPlane || plane + planes > fPlane + fPlanes) ThrowProgramError("SetConstant planes");
  // The value is cast to the sample width, so 0x1234 stored into 1-byte samples becomes 0x34, and
  // 8-byte samples get the 32-bit value zero-extended.
  switch (fPixelSize) {
    case 1: Fill<uint8>(*this, a, plane, planes, uint8(value)); break;
    case 2: Fill<uint16>(*this, a, plane, planes, uint16(value)); break;
    case 4: Fill<uint32>(*this, a, plane, planes, value); break;
    case 8: Fill<uint64>(*this, a, plane, planes, value); break;
    default: ThrowProgramError("SetConstant size");
  }
}

void dng_pixel_buffer::SetConstant_real32(const dng_rect& area, uint32 plane, uint32 planes, real32 v) {
  if (fPixelType != ttFloat) ThrowProgramError("SetConstant_real32 type");
  uint32 bits;
  // Copying the float's bytes into a uint32 keeps its exact bits, which Fill<uint32> then writes;
  // a numeric cast would change them.
  std::memcpy(&bits, &v, 4);
  SetConstant(area, plane, planes, bits);
}

namespace {
template <typename T>
void CopyRows(const dng_pixel_buffer& s, dng_pixel_buffer& d, const dng_rect& a, uint32 sp, uint32 dp) {
  const uint32 w = a.W();
  for (int32 row = a.t; row < a.b; ++row) {
    const T* sr = static_cast<const T*>(s.ConstPixel(row, a.l, sp));
    T* dr = static_cast<T*>(d.DirtyPixel(row, a.l, dp));
    // When both sides have col step 1, the row is one memcpy of w samples; otherwise samples move
    // one at a time through each side's col step.
    if (s.fColStep == 1 && d.fColStep == 1) {
      std::memcpy(dr, sr, size_t(w) * sizeof(T));
    } else {
      for (uint32 c = 0; c < w; ++c) dr[int64(c) * d.fColStep] = sr[int64(c) * s.fColStep];
    }
  }
}
}  // namespace

void dng_pixel_buffer::CopyArea(const dng_pixel_buffer& src, const dng_rect& area, uint32 srcPlane, uint32 dstPlane,
                                uint32 planes) {
  if (area.IsEmpty() || planes == 0) return;
  // Area and planes must lie in both buffers. The buffers need only share a pixel size, not a
  // layout, so a planar buffer can copy into an interleaved one.
  if (!fArea.Contains(area) || !src.fArea.Contains(area)) ThrowProgramError("CopyArea outside buffer");
  if (srcPlane < src.fPlane || srcPlane + planes > src.fPlane + src.fPlanes || dstPlane < fPlane ||
      dstPlane + planes > fPlane + fPlanes)
    ThrowProgramError("CopyArea planes");
  if (src.fPixelSize != fPixelSize) ThrowProgramError("CopyArea pixel size");
  // Plane p of the source lands on plane dstPlane + p; srcPlane 0, dstPlane 2, planes 1 copies
  // plane 0 into plane 2.
  for (uint32 p = 0; p < planes; ++p) {
    switch (fPixelSize) {
      case 1: CopyRows<uint8>(src, *this, area, srcPlane + p, dstPlane + p); break;
      case 2: CopyRows<uint16>(src, *this, area, srcPlane + p, dstPlane + p); break;
      case 4: CopyRows<uint32>(src, *this, area, srcPlane + p, dstPlane + p); break;
      case 8: CopyRows<uint64>(src, *this, area, srcPlane + p, dstPlane + p); break;
      default: ThrowProgramError("CopyArea size");
    }
  }
}

bool dng_pixel_buffer::EqualArea(const dng_pixel_buffer& other, const dng_rect& area, uint32 plane,
                                 uint32 planes) const {
  // Samples are compared with memcmp, so floats with different bits (+0 and -0) differ and
  // identical NaNs match; the first difference ends the scan.
  if (other.fPixelSize != fPixelSize) return false;
  const uint32 w = area.W();
  for (uint32 p = plane; p < plane + planes; ++p)
    for (int32 row = area.t; row < area.b; ++row)
      for (uint32 c = 0; c < w; ++c) {
        const int32 col = area.l + int32(c);
        if (std::memcmp(ConstPixel(row, col, p), other.ConstPixel(row, col, p), fPixelSize) != 0) return false;
      }
  return true;
}
