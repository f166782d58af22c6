#include "dng/interpolate_vng.h"

#include <algorithm>
#include <vector>

#include "dng/vng_float_rows.h"
#include "dng/vng_kernels.h"
#include "platform/core/worker_thread.h"

namespace {

constexpr unsigned kWaitMs = 5000;

inline bool RedOrBlue(int code) { return code == 0 || code == 3; }

// DoLocalization's green limit for the red and blue pixels c = 2j + p of an inner row r (2 .. h - 2),
// read from the mosaic's own integers as DoLocalization reads them; columns 2 .. w - 2 only.
template <class Rows>
void LimitGreen(const Rows& m, int r, int p, int clip, float* green) {
  const auto* up = m.Row(r - 1);
  const auto* mid = m.Row(r);
  const auto* down = m.Row(r + 1);
  const int last = (m.Width() - 2 - p) / 2;  // 2 * last + p <= w - 2
  for (int j = 1; j <= last; ++j) {
    const int c = 2 * j + p;
    const int a = mid[c - 1], b = mid[c + 1], u = up[c], d = down[c];
    const int low = std::min({clip, a, b, u, d});
    const int high = std::max({0, a, b, u, d});
    float g = green[j];
    if (low < clip && g <= static_cast<float>(low)) g = static_cast<float>(low);
    if (high > 0 && g >= static_cast<float>(high)) g = static_cast<float>(high);
    green[j] = g;
  }
}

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
        VngRunRedBlue(view, n, green, code == 0 ? blue : red);
        std::copy(own, own + n, code == 0 ? red : blue);
        if (r >= 2 && r <= h - 2) LimitGreen(mosaic, r, p, clip, green);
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
