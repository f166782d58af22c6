#include "dng/interpolate_vng.h"

#include <algorithm>
#include <vector>

#include "dng/vng_float_rows.h"
#include "dng/vng_kernels.h"
#include "platform/core/worker_thread.h"

namespace {

constexpr unsigned kWaitMs = 5000;

inline bool RedOrBlue(int code) { return code == 0 || code == 3; }

// One row of a plane from its even and odd columns.
void StorePlaneRow(const Plane16View& plane, int r, const std::vector<float>* columns, int w, bool wide,
                   std::vector<uint16_t>& scratch) {
  uint16_t* out = &plane.At(r, 0);
  if (plane.colStep == 1) {
    VngStoreRow(columns[0].data(), columns[1].data(), w, wide, out);
    return;
  }
  VngStoreRow(columns[0].data(), columns[1].data(), w, wide, scratch.data());
  for (int c = 0; c < w; ++c) out[c * plane.colStep] = scratch[c];
}

}  // namespace

int VngClipLevel(double whiteLevel) {
  if (whiteLevel <= 4095.0) return 4095;
  if (whiteLevel > 16383.0) return 65535;
  return 16383;
}

bool VngWideFlag(double whiteLevel) { return whiteLevel > 16383.0; }

template <class Rows>
void VngBand(const Rows& mosaic, const CfaSiteMap& map, int clip, bool wide, int firstRow, int endRow,
             const VngOutput& out) {
  const int h = mosaic.Height();
  const int w = mosaic.Width();
  endRow = std::min(endRow, h);
  firstRow = std::max(0, firstRow);
  if (w <= 0 || firstRow >= endRow) return;

  VngFloatRows<Rows> rows(mosaic);
  // Each output row as floats, per plane (0 red, 1 green, 2 blue) and column parity.
  const int half = (w + 1) / 2;
  std::vector<float> planes[3][2];
  for (auto& plane : planes)
    for (auto& columns : plane) columns.resize(half);
  std::vector<uint16_t> scratch(w);
  for (int r = firstRow; r < endRow; ++r) {
    rows.Centre(r);
    for (int p = 0; p < 2; ++p) {
      const int n = (w - p + 1) / 2;
      if (n <= 0) continue;
      const VngParityRows view = rows.Parity(p);
      const float* own = view.same[2];
      const int code = map.At(r, p);
      float* red = planes[0][p].data();
      float* green = planes[1][p].data();
      float* blue = planes[2][p].data();
      if (RedOrBlue(code)) {
        // DoLocalization's rows 2 .. h - 2 and columns 2 .. w - 2 (j from 1 for both parities).
        const bool innerRow = r >= 2 && r <= h - 2;
        const VngGreenLimit limit{static_cast<float>(clip), 1, innerRow ? (w - 2 - p) / 2 : 0};
        VngRunRedBlue(view, n, limit, green, code == 0 ? blue : red);
        std::copy(own, own + n, code == 0 ? red : blue);
      } else {
        // Green in a blue row: red above and below, blue left and right; in a red row the reverse.
        VngRunGreen(view, n, code == 2 ? red : blue, code == 2 ? blue : red);
        std::copy(own, own + n, green);
      }
    }
    StorePlaneRow(out.red, r, planes[0], w, wide, scratch);
    StorePlaneRow(out.green, r, planes[1], w, wide, scratch);
    StorePlaneRow(out.blue, r, planes[2], w, wide, scratch);
  }
}

template <class Rows>
void InterpolateVNG(const Rows& mosaic, const CfaSiteMap& map, int clip, bool wide, const VngOutput& out,
                    int workers) {
  const int h = mosaic.Height();
  RunBands(workers, kWaitMs, [&](int t) {
    const TBand b = SplitBand(h, workers, t);
    VngBand(mosaic, map, clip, wide, b.first, b.last, out);
  });
}

template void VngBand<MosaicRows>(const MosaicRows&, const CfaSiteMap&, int, bool, int, int, const VngOutput&);
template void VngBand<MosaicRows16>(const MosaicRows16&, const CfaSiteMap&, int, bool, int, int, const VngOutput&);
template void InterpolateVNG<MosaicRows>(const MosaicRows&, const CfaSiteMap&, int, bool, const VngOutput&, int);
template void InterpolateVNG<MosaicRows16>(const MosaicRows16&, const CfaSiteMap&, int, bool, const VngOutput&,
                                           int);
