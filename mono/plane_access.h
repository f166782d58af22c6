#pragma once
// A one-plane 16-bit image opened for the pixel loops: a dirty tile buffer over the whole image
// and its rows. Kept open for as long as the loops run; closing it ends the writes.
#include <memory>

#include "mono/class_dngnegativebase.h"
#include "sdk/image/dng_tile_buffer.h"

// Every worker step of the library waits this long on each worker's event.
constexpr unsigned kWorkerWaitMs = 5000;

class StagePlane {
 public:
  explicit StagePlane(dng_image& image);
  const Plane16Rows& Rows() const { return fRows; }
  ConstPlane16View Const() const { return {fRows.base, fRows.rowStep, 1}; }
  Plane16View View() const { return {fRows.base, fRows.rowStep, 1}; }

 private:
  dng_dirty_tile_buffer fBuffer;
  Plane16Rows fRows;
};

// Neighbour index i + k inside [0, n): outside, distance 1 is mirrored across the edge and
// distance 2 or more takes the centre's own index.
inline int BorderIndex(int i, int k, int n) {
  const int j = i + k;
  if (j >= 0 && j < n) return j;
  if (k == -1) return 1;
  if (k == 1) return n - 2;
  return i;
}

// A copy of the image (the SDK's Clone), owned.
std::unique_ptr<dng_image> CopyImage(const dng_image& image);
