#pragma once
// Typed, strided views of one plane: pixel loops index plain rows through these.
#include <cassert>
#include <type_traits>

#include "sdk/base/dng_errors.h"
#include "sdk/image/dng_pixel_buffer.h"
#include "sdk/image/dng_simple_image.h"

template <typename T>
class dng_plane_view {
 public:
  dng_plane_view() = default;
  dng_plane_view(T* data, uint32 width, uint32 height, int64 stride)
      : fData(data), fWidth(width), fHeight(height), fStride(stride) {}

  uint32 Width() const { return fWidth; }
  uint32 Height() const { return fHeight; }
  int64 Stride() const { return fStride; }  // samples from one row to the next

  T* Row(uint32 r) const {
    assert(r < fHeight);
    return fData + int64(r) * fStride;
  }
  T& operator()(uint32 r, uint32 c) const {
    assert(c < fWidth);
    return Row(r)[c];
  }

 private:
  T* fData = nullptr;
  uint32 fWidth = 0;
  uint32 fHeight = 0;
  int64 fStride = 0;
};

namespace dng_plane_view_detail {
template <typename T>
void Check(const dng_pixel_buffer& b, uint32 plane) {
  if (b.fColStep != 1 || b.fPixelSize != sizeof(std::remove_const_t<T>) || plane < b.fPlane ||
      plane >= b.fPlane + b.fPlanes)
    ThrowProgramError("plane view does not fit the buffer");
}
}  // namespace dng_plane_view_detail

// Row 0 / column 0 of the view is the buffer area's top-left.
template <typename T>
dng_plane_view<T> PlaneView(dng_pixel_buffer& b, uint32 plane) {
  dng_plane_view_detail::Check<T>(b, plane);
  return dng_plane_view<T>(static_cast<T*>(b.DirtyPixel(b.fArea.t, b.fArea.l, plane)), b.fArea.W(), b.fArea.H(),
                           b.fRowStep);
}

template <typename T>
dng_plane_view<const T> ConstPlaneView(const dng_pixel_buffer& b, uint32 plane) {
  dng_plane_view_detail::Check<T>(b, plane);
  return dng_plane_view<const T>(static_cast<const T*>(b.ConstPixel(b.fArea.t, b.fArea.l, plane)), b.fArea.W(),
                                 b.fArea.H(), b.fRowStep);
}

template <typename T>
dng_plane_view<T> PlaneView(dng_simple_image& image, uint32 plane) {
  return PlaneView<T>(image.Buffer(), plane);
}

template <typename T>
dng_plane_view<const T> ConstPlaneView(const dng_simple_image& image, uint32 plane) {
  return ConstPlaneView<T>(image.Buffer(), plane);
}
