#pragma once
// The one view of a plane that every pixel loop reads and writes through: width, height and the
// steps from one row and one column to the next, in samples. Debug builds assert every row and
// sample index, also through a row; release builds index plain rows, as a 2-D array reference would.
#include <cassert>
#include <compare>
#include <cstddef>
#include <iterator>
#include <type_traits>

#include "sdk/base/dng_errors.h"
#include "sdk/image/dng_pixel_buffer.h"
#include "sdk/image/dng_simple_image.h"

#ifdef NDEBUG
template <typename T>
using dng_plane_row = T*;
#else
// A row that asserts every column it reaches. It walks like a pointer (std algorithms take it); a
// function that takes a plain pointer gets one only through RowPointer, and one that takes a
// read-only row takes a writable one.
template <typename T>
class dng_plane_row {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = std::remove_const_t<T>;
  using difference_type = std::ptrdiff_t;
  using pointer = T*;
  using reference = T&;

  dng_plane_row() = default;  // reaches no column
  dng_plane_row(T* data, int32 width) : fData(data), fWidth(width) {}
  template <typename U, typename = std::enable_if_t<std::is_same_v<const U, T> && !std::is_same_v<U, T>>>
  dng_plane_row(const dng_plane_row<U>& row) : fData(row.fData), fWidth(row.fWidth), fPos(row.fPos) {}

  template <typename I, typename = std::enable_if_t<std::is_integral_v<I>>>
  T& operator[](I c) const {
    assert(int64(c) >= -fPos && int64(c) < fWidth - fPos);
    return fData[fPos + int64(c)];
  }
  T& operator*() const { return (*this)[0]; }
  T* operator->() const { return &(*this)[0]; }
  T* Pointer() const { return fData + fPos; }

  template <typename I, typename = std::enable_if_t<std::is_integral_v<I>>>
  dng_plane_row& operator+=(I n) {
    fPos += int64(n);
    assert(fPos >= 0 && fPos <= fWidth);  // the end of the row is a place, not a sample
    return *this;
  }
  template <typename I, typename = std::enable_if_t<std::is_integral_v<I>>>
  dng_plane_row& operator-=(I n) { return *this += -int64(n); }
  dng_plane_row& operator++() { return *this += 1; }
  dng_plane_row& operator--() { return *this -= 1; }
  dng_plane_row operator++(int) { dng_plane_row r = *this; ++*this; return r; }
  dng_plane_row operator--(int) { dng_plane_row r = *this; --*this; return r; }
  template <typename I, typename = std::enable_if_t<std::is_integral_v<I>>>
  dng_plane_row operator+(I n) const { dng_plane_row r = *this; return r += n; }
  template <typename I, typename = std::enable_if_t<std::is_integral_v<I>>>
  dng_plane_row operator-(I n) const { dng_plane_row r = *this; return r -= n; }
  difference_type operator-(const dng_plane_row& o) const { return (fData + fPos) - (o.fData + o.fPos); }
  bool operator==(const dng_plane_row& o) const { return fData + fPos == o.fData + o.fPos; }
  auto operator<=>(const dng_plane_row& o) const { return fData + fPos <=> o.fData + o.fPos; }

 private:
  template <typename U>
  friend class dng_plane_row;

  T* fData = nullptr;
  int64 fWidth = 0;
  int64 fPos = 0;
};

template <typename T>
T* RowPointer(const dng_plane_row<T>& row) {
  return row.Pointer();
}
#endif

// The row's samples as a plain pointer, for code that walks them itself (a copy, vector loads):
// the column checks of a debug build end here, so it is said where it happens.
template <typename T>
T* RowPointer(T* row) {
  return row;
}

template <typename T>
class dng_plane_view {
 public:
  using row_type = dng_plane_row<T>;

  dng_plane_view() = default;
  dng_plane_view(T* data, int32 width, int32 height, int64 rowStep, int64 colStep = 1)
      : fData(data), fWidth(width > 0 ? width : 0), fHeight(height > 0 ? height : 0), fRowStep(rowStep),
        fColStep(colStep) {}
  // A writable view reads as a read-only one.
  template <typename U, typename = std::enable_if_t<std::is_same_v<const U, T> && !std::is_same_v<U, T>>>
  dng_plane_view(const dng_plane_view<U>& v)
      : dng_plane_view(v.Data(), v.Width(), v.Height(), v.Stride(), v.ColStep()) {}

  int32 Width() const { return fWidth; }
  int32 Height() const { return fHeight; }
  int64 Stride() const { return fRowStep; }  // samples from one row to the next
  int64 ColStep() const { return fColStep; }  // samples from one column to the next (1: plain rows)
  T* Data() const { return fData; }

  // Row r as a plain array (checked in debug builds); only for views whose columns are contiguous.
  row_type Row(int32 r) const {
    assert(fColStep == 1);
    assert(r >= 0 && r < fHeight);
#ifdef NDEBUG
    return fData + int64(r) * fRowStep;
#else
    return row_type(fData + int64(r) * fRowStep, fWidth);
#endif
  }
  T& operator()(int32 r, int32 c) const {
    assert(r >= 0 && r < fHeight);
    assert(c >= 0 && c < fWidth);
    return fData[int64(r) * fRowStep + int64(c) * fColStep];
  }

 private:
  T* fData = nullptr;
  int32 fWidth = 0;
  int32 fHeight = 0;
  int64 fRowStep = 0;
  int64 fColStep = 1;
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
  return dng_plane_view<T>(static_cast<T*>(b.DirtyPixel(b.fArea.t, b.fArea.l, plane)), int32(b.fArea.W()),
                           int32(b.fArea.H()), b.fRowStep);
}

template <typename T>
dng_plane_view<const T> ConstPlaneView(const dng_pixel_buffer& b, uint32 plane) {
  dng_plane_view_detail::Check<T>(b, plane);
  return dng_plane_view<const T>(static_cast<const T*>(b.ConstPixel(b.fArea.t, b.fArea.l, plane)),
                                 int32(b.fArea.W()), int32(b.fArea.H()), b.fRowStep);
}

template <typename T>
dng_plane_view<T> PlaneView(dng_simple_image& image, uint32 plane) {
  return PlaneView<T>(image.Buffer(), plane);
}

template <typename T>
dng_plane_view<const T> ConstPlaneView(const dng_simple_image& image, uint32 plane) {
  return ConstPlaneView<T>(image.Buffer(), plane);
}
