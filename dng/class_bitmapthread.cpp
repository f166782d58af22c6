/*
 * Fills a 24-bit bitmap from the stage-3 buffer: BuildBitmap clips the crop to the buffer, trims
 * both sides to multiples of four and splits the W × H pixel indices among workers, and each band
 * is cut at row ends into runs that TransformRun writes straight into scan lines, so bands touch
 * disjoint bytes.
 */
#include "dng/class_bitmapthread.h"

#include <algorithm>

#include "platform/core/worker_thread.h"

namespace {
constexpr unsigned kWaitMs = 5000;
}

void BitmapBand(const dng_pixel_buffer& stage3, const BitmapShowingState& state, int cropTop, int cropLeft, int W,
                int64_t first, int64_t end, TBitmap& bitmap) {
  if (W <= 0 || first >= end) return;
  const uint32 planes = state.monochrome ? 1 : 3;
  // The band in runs of whole or partial output rows.
  for (int64_t i = first; i < end;) {
    const int row = static_cast<int>(i / W);
    const int col = static_cast<int>(i % W);
    // A run ends at the band end or the row end: W = 100, i = 250 gives row 2, column 50, at most
    // 50 pixels.
    const int64_t run = std::min<int64_t>(end - i, W - col);
    const int r3 = cropTop + row, c3 = cropLeft + col;
    const uint16_t* rows[3] = {nullptr, nullptr, nullptr};
    for (uint32 p = 0; p < planes; ++p) rows[p] = stage3.ConstPixel_uint16(r3, c3, p);
    state.TransformRun(rows, stage3.fColStep, static_cast<uint32_t>(run), r3, c3, bitmap.ScanLine(row) + 3 * col);
    i += run;
  }
}

void BuildBitmap(const dng_pixel_buffer& stage3, const dng_rect& crop, const BitmapShowingState& state,
                 TBitmap& bitmap, int workers) {
  // The crop must lie inside the stage-3 buffer; a crop past its edges is cut to it.
  const dng_rect area = crop & stage3.fArea;
  const int W = static_cast<int>(area.W()) / 4 * 4;
  const int H = static_cast<int>(area.H()) / 4 * 4;
  bitmap.SetSize(W, H);
  const int64_t n = static_cast<int64_t>(W) * H;
  RunBands(workers, kWaitMs, [&](int k) {
    // For example, n = 1000 on 3 workers gives 0-333, 333-666 and 666-1000.
    const int64_t step = n / workers;
    const int64_t first = k * step;
    const int64_t end = (k == workers - 1) ? n : first + step;
    BitmapBand(stage3, state, area.t, area.l, W, first, end, bitmap);
  });
}
