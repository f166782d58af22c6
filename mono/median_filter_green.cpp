// The diverging-green median filter of the negative base.
#include <algorithm>

#include "dng/shared/border_index.h"
#include "dng/shared/class_supportedcameras.h"
#include "mono/class_dngnegativebase.h"
#include "mono/plane_access.h"
#include "platform/core/worker_thread.h"
#include "sdk/stage/dng_mosaic_info.h"

namespace {

// Third smallest of five.
float Median5(float a, float b, float c, float d, float e) {
  float v[5] = {a, b, c, d, e};
  std::nth_element(v, v + 2, v + 5);
  return v[2];
}

}  // namespace

// Stores the camera's value at the given member as the centre green's weight in the mean, and
// filters only above 0.9. With no table or no matching camera, nothing changes.
void DNGNegativeBase::MedianGate(float Camera::*family) {
  if (!CameraTable) return;
  const Camera* camera = CameraTable->GetCameraOnType(CameraType);
  if (!camera) return;
  GreenImbalanceCompensation = camera->*family;
  if (static_cast<double>(GreenImbalanceCompensation) > 0.9)
    MedianFilterForDivergingGreen(camera->RedOverspill, camera->BlueOverspill);
}

void DNGNegativeBase::MedianFilterForDivergingGreenPixel(int row, int col, int width, int height,
                                                         const dng_plane_view<uint16_t>& s, bool redOverspill,
                                                         bool blueOverspill) const {
  const int up = BorderIndex(row, -1, height), down = BorderIndex(row, 1, height);
  const int left = BorderIndex(col, -1, width), right = BorderIndex(col, 1, width);
  const float g = s.Row(row)[col];
  const float d1 = s.Row(up)[left], d2 = s.Row(up)[right], d3 = s.Row(down)[left], d4 = s.Row(down)[right];
  // With either overspill flag, a green is filtered only when it is at most the neighbouring
  // sample divided by that channel's white factor: with vertical 2000 and CameraWhiteR 2, g must
  // be 1000 or less.
  if (redOverspill || blueOverspill) {
    // The blue and red sites beside and above or below, by where the pattern's blue lies.
    const bool blueFirst = CfaCell(0, 0) == 2;
    const float side = s.Row(row)[blueFirst ? left : right];
    const float vertical = s.Row(blueFirst ? down : up)[col];
    const bool byRed = redOverspill && g <= vertical / CameraWhiteR;
    const bool byBlue = blueOverspill && g <= side / CameraWhiteB;
    if (!byRed && !byBlue) return;
  }
  const float m = Median5(g, d1, d2, d3, d4);
  // With weight 1, g 1200 and four diagonals of 1000, the mean is 1040, so g is replaced by the
  // median 1000.
  const float mean = (GreenImbalanceCompensation * g + d1 + d2 + d3 + d4) / 5.0f;
  if (g > mean) s.Row(row)[col] = static_cast<uint16_t>(static_cast<int>(m));
}

void DNGNegativeBase::MedianFilterForDivergingGreen(bool redOverspill, bool blueOverspill) {
  dng_image* stage1 = Stage1Image();
  if (!stage1 || !CanInterpolate()) return;
  StagePlane plane(*stage1);
  const dng_plane_view<uint16_t> s = plane.Rows();
  const int h = s.Height(), w = s.Width();
  // Phase of the greens on blue rows.
  int r0 = -1, c0 = -1;
  for (int r = 0; r < 2 && r0 < 0; ++r)
    for (int c = 0; c < 2; ++c)
      if (IsPixelGreenOnBlueRow(r, c)) {
        r0 = r;
        c0 = c;
        break;
      }
  if (r0 < 0) return;
  const int workers = std::max(1, Workers);
  // The band is rounded down to even so that each band starts on r0's row parity: h 1007 and 4
  // workers give 250. Below two rows per worker the band is 0, and the last worker does every row.
  const int band = (h / workers) & ~1;
  RunBands(workers, kWorkerWaitMs, [&](int k) {
    const int first = r0 + k * band;
    // Rows from h-2 and columns from w-2 on are never visited.
    const int end = k == workers - 1 ? h - 2 : r0 + (k + 1) * band;
    for (int r = first; r < end; r += 2)
      for (int c = c0; c < w - 2; c += 2) MedianFilterForDivergingGreenPixel(r, c, w, h, s, redOverspill, blueOverspill);
  });
}
