/*
 * Fills the integer mosaic from the 16-bit stage-2 plane. FillTemp splits the stage-2 rows into
 * bands with FillBand, runs FillTempBand on each band through RunBands, then calls PadUnbinned. At
 * factor 1 a band is a plain copy. At factor f of 2 or more, each block of 2f by 2f samples is
 * averaged per CFA code into a 2 by 2 output quad. Padding reads only the filled area, so it comes
 * after the bands.
 */
#include "dng/fill_temp.h"

#include <algorithm>

#include "platform/core/worker_thread.h"

namespace {
constexpr int kFillWorkers = 5;
constexpr unsigned kWaitMs = 5000;

// Band t of the fill: q = h2 / 5, band = q + (q mod 8); the last worker takes the rest. Bands are
// clamped to the image, so small images give empty bands instead of rows past the end.
TBand FillBand(int h2, int t) {
  // For h2 = 30: q = 6 and band = 12, so bands 0 to 4 are [0,12), [12,24), [24,30), [30,30) and
  // [30,30).
  const int q = h2 / kFillWorkers;
  const int band = q + (q % 8);
  const int first = std::min(h2, t * band);
  const int last = (t == kFillWorkers - 1) ? h2 : std::min(h2, (t + 1) * band);
  return {first, std::max(first, last)};
}

// Fills rows and columns beyond the binned size from the nearest filled ones of the same parity.
void PadUnbinned(MosaicRows& m, int filledRows, int filledCols) {
  filledRows = std::min(filledRows, m.Height());
  filledCols = std::min(filledCols, m.Width());
  if (filledRows <= 0 || filledCols <= 0) return;
  for (int r = 0; r < filledRows; ++r) {
    auto row = m.Row(r);
    for (int c = filledCols; c < m.Width(); ++c) {
      // Steps back by an even distance so the column keeps its parity. With 10 filled columns,
      // columns 10 and 12 read 8, and 11 and 13 read 9.
      int src = c - 2 * ((c - filledCols) / 2 + 1);
      // Only with a single filled column can src go negative; that one column is then repeated.
      if (src < 0) src = filledCols - 1;
      row[c] = row[src];
    }
  }
  // Rows are padded after columns, so each copied row already carries its padded columns.
  for (int r = filledRows; r < m.Height(); ++r) {
    int src = r - 2 * ((r - filledRows) / 2 + 1);
    if (src < 0) src = filledRows - 1;
    std::copy(m.Row(src), m.Row(src) + m.Width(), m.Row(r));
  }
}
}  // namespace

void FillTempBand(const dng_plane_view<const uint16_t>& stage2, int h2, int w2, int factor, const CfaSiteMap& map,
                  int firstRow, int endRow, MosaicRows& mosaic) {
  endRow = std::min(endRow, h2);
  if (factor <= 1) {
    const int rows = std::min(endRow, mosaic.Height());
    const int cols = std::min(w2, mosaic.Width());
    for (int r = firstRow; r < rows; ++r) {
      auto out = mosaic.Row(r);
      for (int c = 0; c < cols; ++c) out[c] = stage2(r, c);
    }
    return;
  }
  const int f = factor;
  const int outRowLimit = std::min(endRow / f, mosaic.Height());
  const int outColLimit = std::min(w2 / f, mosaic.Width());
  for (int blockRow = firstRow, outRow = firstRow / f; blockRow < endRow; blockRow += 2 * f, outRow += 2) {
    const int rowEnd = std::min(blockRow + 2 * f, endRow);
    for (int blockCol = 0, outCol = 0; blockCol < w2; blockCol += 2 * f, outCol += 2) {
      const int colEnd = std::min(blockCol + 2 * f, w2);
      int64_t sum[4] = {0, 0, 0, 0};
      int64_t count[4] = {0, 0, 0, 0};
      for (int r = blockRow; r < rowEnd; ++r) {
        for (int c = blockCol; c < colEnd; ++c) {
          // The code indexes sum and count directly, so the map's codes must lie in 0 to 3.
          const int code = map.At(r, c);
          sum[code] += stage2(r, c);
          ++count[code];
        }
      }
      for (int i = outRow; i < outRow + 2 && i < outRowLimit; ++i) {
        auto out = mosaic.Row(i);
        for (int k = outCol; k < outCol + 2 && k < outColLimit; ++k) {
          const int code = map.At(i, k);
          // This is the mean rounded half up: a sum of 10 over 4 samples gives (10 + 2) / 4 = 3. A
          // code with no sample in the block leaves that output site as it was.
          if (count[code]) out[k] = static_cast<int32_t>((sum[code] + count[code] / 2) / count[code]);
        }
      }
    }
  }
}

void FillTemp(MosaicRows& mosaic, int h2, int w2, const dng_plane_view<const uint16_t>& stage2, int factor,
              const CfaSiteMap& map) {
  RunBands(kFillWorkers, kWaitMs, [&](int t) {
    const TBand b = FillBand(h2, t);
    if (b.first < b.last) FillTempBand(stage2, h2, w2, factor, map, b.first, b.last, mosaic);
  });
  // A factor of 0 or less pads as factor 1.
  const int f = std::max(1, factor);
  PadUnbinned(mosaic, h2 / f, w2 / f);
}
