#pragma once
// A zero-filled plane of T that owns its rows (one row after the other, no padding) and hands
// out plane views of them; the pixel loops take the views.
#include <cstddef>

#include "platform/core/zeroed_block.h"
#include "sdk/image/dng_plane_view.h"

template <typename T>
class OwnedPlane {
 public:
  OwnedPlane() = default;
  OwnedPlane(int height, int width) { Resize(height, width); }
  void Resize(int height, int width) {
    fHeight = height > 0 ? height : 0;
    fWidth = width > 0 ? width : 0;
    fData.Reset(static_cast<size_t>(fHeight) * fWidth);
  }
  int Height() const { return fHeight; }
  int Width() const { return fWidth; }
  dng_plane_view<T> View() { return {fData.data(), fWidth, fHeight, fWidth}; }
  dng_plane_view<const T> View() const { return {fData.data(), fWidth, fHeight, fWidth}; }
  dng_plane_row<T> Row(int r) { return View().Row(r); }
  dng_plane_row<const T> Row(int r) const { return View().Row(r); }

 private:
  int fHeight = 0;
  int fWidth = 0;
  tav::ZeroedArray<T> fData;
};
