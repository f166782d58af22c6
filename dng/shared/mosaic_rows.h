#pragma once
// The integer mosaic the demosaic loops read: one int32 row per stage-3 row, and the 2 x 2 CFA
// site map (0 red, 1 green in a red row, 2 green in a blue row, 3 blue).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/core/zeroed_block.h"

struct CfaSiteMap {
  uint16_t code[2][2] = {{0, 1}, {2, 3}};
  uint16_t At(int row, int col) const { return code[row & 1][col & 1]; }
};

class MosaicRows {
 public:
  MosaicRows() = default;
  MosaicRows(int height, int width) { Resize(height, width); }
  void Resize(int height, int width) {
    fHeight = height > 0 ? height : 0;
    fWidth = width > 0 ? width : 0;
    fData.Reset(static_cast<size_t>(fHeight) * fWidth);
  }
  int Height() const { return fHeight; }
  int Width() const { return fWidth; }
  int32_t* Row(int r) { return fData.data() + static_cast<size_t>(r) * fWidth; }
  const int32_t* Row(int r) const { return fData.data() + static_cast<size_t>(r) * fWidth; }

 private:
  int fHeight = 0;
  int fWidth = 0;
  tav::ZeroedArray<int32_t> fData;
};

// Neighbour index at the image edge: mirrored at distance 1 (-1 -> 1, n -> n - 2), the centre's
// own row or column at distance 2 (-2 -> 0, n + 1 -> n - 1); clamped so that images of one or
// two rows or columns never index outside.
inline int EdgeIndex(int i, int n) {
  if (i < 0) {
    i = (i == -1) ? 1 : 0;
  } else if (i >= n) {
    i = (i == n) ? n - 2 : n - 1;
  }
  if (i > n - 1) i = n - 1;
  if (i < 0) i = 0;
  return i;
}

// A strided view of one 16-bit plane (element steps, as the SDK's pixel buffers give them).
struct Plane16View {
  uint16_t* base = nullptr;
  ptrdiff_t rowStep = 0;
  ptrdiff_t colStep = 1;
  uint16_t& At(int row, int col) const { return base[row * rowStep + col * colStep]; }
};

struct ConstPlane16View {
  const uint16_t* base = nullptr;
  ptrdiff_t rowStep = 0;
  ptrdiff_t colStep = 1;
  uint16_t At(int row, int col) const { return base[row * rowStep + col * colStep]; }
};
