#pragma once
// The last few rows of one float plane, for pixel loops that walk down a band and read only a
// fixed number of rows back: row r lives in slot r mod size. Each slot knows which row it holds,
// so a schedule that reads a row already overwritten (or not yet written) fails loudly instead of
// reading another row's values.
#include <cstddef>
#include <vector>

#include "sdk/base/dng_errors.h"

class RowRing {
 public:
  void Reset(int rows, int width) {
    fSize = rows;
    fWidth = width;
    fData.assign(static_cast<size_t>(rows) * width, 0.0f);
    fHeld.assign(rows, -1);
  }
  // The slot for row r, now holding r (its old row is gone).
  float* Start(int r) {
    const int slot = r % fSize;
    fHeld[slot] = r;
    return fData.data() + static_cast<size_t>(slot) * fWidth;
  }
  float* Row(int r) { return fData.data() + Slot(r) * fWidth; }
  const float* Row(int r) const { return fData.data() + Slot(r) * fWidth; }

 private:
  size_t Slot(int r) const {
    const int slot = r % fSize;
    if (fHeld[slot] != r) ThrowProgramError("a row ring read outside the rows it holds");
    return static_cast<size_t>(slot);
  }

  int fSize = 1;
  int fWidth = 0;
  std::vector<float> fData;
  std::vector<int> fHeld;
};
