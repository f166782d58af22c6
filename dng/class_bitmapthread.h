#pragma once
// The bitmap build: the stage-3 crop through the per-pixel transform into a 24-bit bitmap, on
// workers over disjoint pixel-index ranges.
#include "dng/bitmap_showing.h"
#include "platform/core/tbitmap.h"
#include "sdk/base/dng_rect.h"
#include "sdk/image/dng_pixel_buffer.h"

// Converts indices [first, end) of the W x H output (row = i / W, column = i mod W) read at
// stage-3 position (cropTop + row, cropLeft + column).
void BitmapBand(const dng_pixel_buffer& stage3, const BitmapShowingState& state, int cropTop, int cropLeft, int W,
                int64_t first, int64_t end, TBitmap& bitmap);

// Sizes the bitmap to the crop cut down to multiples of 4 and fills it on `workers` workers
// (worker k takes k * (n / workers) up to (k + 1) * (n / workers), the last up to n).
void BuildBitmap(const dng_pixel_buffer& stage3, const dng_rect& crop, const BitmapShowingState& state,
                 TBitmap& bitmap, int workers = 10);
