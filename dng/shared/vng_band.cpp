/*
 * Demosaics mosaic rows with VNG into three 16-bit planes. For each row, Band refreshes a five-row
 * float window. Then, for each column parity, it reads the site code from the map, runs the
 * red/blue or green kernel into float rows per plane, and copies the site's own samples unchanged.
 * The three rows are then stored with their limits. Bands gives each worker one band from
 * SplitBand.
 */
#include "dng/shared/vng_band.h"

#include <algorithm>
#include <vector>

#include "dng/shared/vng_float_rows.h"
#include "dng/shared/vng_kernels.h"
#include "platform/core/worker_thread.h"

namespace {

constexpr unsigned kWaitMs = 5000;

inline bool RedOrBlue(int code) { return code == 0 || code == 3; }

// One row of a plane from its even and odd columns.
void StorePlaneRow(const dng_plane_view<uint16_t>& plane, int r, const std::vector<float>* columns, int w, float top,
                   std::vector<uint16_t>& scratch) {
  // A plane with column step 1 is contiguous, so the row is stored in place. Any other step goes
  // through scratch, which holds w samples, and is copied one column at a time.
  if (plane.ColStep() == 1) {
    VngStoreRow(columns[0].data(), columns[1].data(), w, top, RowPointer(plane.Row(r)));
    return;
  }
  VngStoreRow(columns[0].data(), columns[1].data(), w, top, scratch.data());
  for (int c = 0; c < w; ++c) plane(r, c) = scratch[c];
}

template <typename T>
void Band(dng_plane_view<const T> mosaic, const CfaSiteMap& map, const VngRules& rules, int firstRow, int endRow,
          const VngOutput& out) {
  const int h = mosaic.Height();
  const int w = mosaic.Width();
  endRow = std::min(endRow, h);
  firstRow = std::max(0, firstRow);
  // A zero-width mosaic, or a band clamped to nothing, writes no output.
  if (w <= 0 || firstRow >= endRow) return;

  VngFloatRows<T> rows(mosaic);
  // Each output row as floats, per plane (0 red, 1 green, 2 blue) and column parity.
  const int half = (w + 1) / 2;
  std::vector<float> planes[3][2];
  for (auto& plane : planes)
    for (auto& columns : plane) columns.resize(half);
  std::vector<uint16_t> scratch(w);
  const int edge = h - rules.clampMargin;
  for (int r = firstRow; r < endRow; ++r) {
    // Moving down one row, four of the five window rows are reused and only the new one is
    // converted.
    rows.Centre(r);
    for (int p = 0; p < 2; ++p) {
      // n counts the columns of parity p: w = 5 gives 3 even and 2 odd.
      const int n = (w - p + 1) / 2;
      if (n <= 0) continue;
      const VngParityRows view = rows.Parity(p);
      const float* own = view.same[2];
      const int code = map.At(r, p);
      float* red = planes[0][p].data();
      float* green = planes[1][p].data();
      float* blue = planes[2][p].data();
      if (RedOrBlue(code)) {
        // The clamp's rows and columns 2 .. size - margin - 1 (pixel j is column 2j + p).
        const bool innerRow = r >= 2 && r < edge;
        // With clampMargin 1 and w = 10, odd pixels give lastColumn 7, so j = 3 (column 7) is the
        // last one limited. First 1 is column 2 + p. Outside the inner rows, last 0 < first 1, so
        // none are limited.
        const int lastColumn = w - rules.clampMargin - 1 - p;
        const VngGreenLimit limit{static_cast<float>(rules.clip), 1, innerRow && lastColumn >= 0 ? lastColumn / 2 : 0};
        // At a red site (code 0) the other colour is blue, and the site's own sample goes to red
        // unchanged.
        VngRunRedBlue(view, n, limit, rules.ratioFirst, green, code == 0 ? blue : red);
        std::copy(own, own + n, code == 0 ? red : blue);
      } else {
        // Green in a blue row: red above and below, blue left and right; in a red row the reverse.
        VngRunGreen(view, n, code == 2 ? red : blue, code == 2 ? blue : red);
        std::copy(own, own + n, green);
      }
    }
    // Green rows are limited by greenTop, red and blue by chromaTop.
    StorePlaneRow(out.red, r, planes[0], w, rules.chromaTop, scratch);
    StorePlaneRow(out.green, r, planes[1], w, rules.greenTop, scratch);
    StorePlaneRow(out.blue, r, planes[2], w, rules.chromaTop, scratch);
  }
}

template <typename T>
void Bands(dng_plane_view<const T> mosaic, const CfaSiteMap& map, const VngRules& rules, const VngOutput& out,
           int workers) {
  const int h = mosaic.Height();
  RunBands(workers, kWaitMs, [&](int t) {
    // b.last is passed as Band's exclusive end row.
    const TBand b = SplitBand(h, workers, t);
    Band(mosaic, map, rules, b.first, b.last, out);
  });
}

}  // namespace

void VngBand(dng_plane_view<const int32_t> mosaic, const CfaSiteMap& map, const VngRules& rules, int firstRow,
             int endRow, const VngOutput& out) {
  Band(mosaic, map, rules, firstRow, endRow, out);
}

void VngBand(dng_plane_view<const uint16_t> mosaic, const CfaSiteMap& map, const VngRules& rules, int firstRow,
             int endRow, const VngOutput& out) {
  Band(mosaic, map, rules, firstRow, endRow, out);
}

void InterpolateVNG(dng_plane_view<const int32_t> mosaic, const CfaSiteMap& map, const VngRules& rules,
                    const VngOutput& out, int workers) {
  Bands(mosaic, map, rules, out, workers);
}

void InterpolateVNG(dng_plane_view<const uint16_t> mosaic, const CfaSiteMap& map, const VngRules& rules,
                    const VngOutput& out, int workers) {
  Bands(mosaic, map, rules, out, workers);
}
