#pragma once
// The last few rows of one float plane, for pixel loops that walk down a band and read only a
// fixed number of rows back: row r lives in slot r mod size, a row of the ring's own plane. Each
// slot knows which row it holds, so a schedule that reads a row already overwritten (or not yet
// written) fails loudly instead of reading another row's values.
#include <vector>

#include "dng/shared/owned_plane.h"
#include "sdk/base/dng_errors.h"

class RowRing {
 public:
  void Reset(int rows, int width) {
    fSlots.Resize(rows, width);
    fHeld.assign(rows, -1);
  }
  // The slot for row r, now holding r (its old row is gone).
  dng_plane_row<float> Start(int r) {
    const int slot = r % fSlots.Height();
    fHeld[slot] = r;
    return fSlots.Row(slot);
  }
  dng_plane_row<float> Row(int r) { return fSlots.Row(Slot(r)); }
  dng_plane_row<const float> Row(int r) const { return fSlots.Row(Slot(r)); }

 private:
  int Slot(int r) const {
    const int slot = r % fSlots.Height();
    if (fHeld[slot] != r) ThrowProgramError("a row ring read outside the rows it holds");
    return slot;
  }

  OwnedPlane<float> fSlots;
  std::vector<int> fHeld;
};
