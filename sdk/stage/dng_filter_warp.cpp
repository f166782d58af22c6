/*
 * Warps an image into a destination of the same size. Each output pixel centre is mapped through
 * the warp parameters into the source, and the source is resampled there with a 4 x 4 bicubic
 * filter. Initialize must run before Start: it fixes the centre, the per-axis stage-3 scale, the
 * radius to the farthest corner and the phase weight table. Start gives each thread its own
 * scratch rows. For each row and plane, ProcessTile computes source positions with RowPositions
 * and hands them to the tap resampler.
 */
#include "sdk/stage/dng_filter_warp.h"

#include <algorithm>
#include <cmath>

#include "sdk/base/dng_abort_sniffer.h"
#include "sdk/base/dng_errors.h"
#include "sdk/image/dng_image.h"
#include "sdk/image/dng_pixel_buffer.h"
#include "sdk/image/dng_plane_view.h"
#include "sdk/image/dng_tile_buffer.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/stage/dng_resample.h"
#include "sdk/stage/dng_warp_quantise.h"
#include "sdk/stage/dng_warp_taps.h"

// The filter takes ownership of the parameters, and params is left empty.
dng_filter_warp::dng_filter_warp(const dng_image& srcImage, dng_image& dstImage, const dng_negative& negative,
                                 AutoPtr<dng_warp_params>& params)
    : dng_area_task("dng_filter_warp"),
      fSrcImage(srcImage),
      fDstImage(dstImage),
      fNegative(negative),
      fParams(params.Release()) {
  if (!fParams || !fParams->IsValid()) ThrowBadFormat("warp parameters");
  // Both images must match in bounds, planes and type, because tiles address both with the same
  // coordinates and one template type.
  if (srcImage.Bounds() != dstImage.Bounds() || srcImage.Planes() != dstImage.Planes() ||
      srcImage.PixelType() != dstImage.PixelType())
    ThrowProgramError("warp images differ");
  const uint32 type = srcImage.PixelType();
  if (type != ttShort && type != ttByte && type != ttFloat) ThrowBadFormat("warp pixel type");
  fMaxThreads = 1024;
  // Tiles are at most 128 rows by 256 columns.
  fMaxTileSize = dng_point(128, 256);
}

void dng_filter_warp::Initialize(dng_host&) {
  const dng_rect b = fSrcImage.Bounds();
  // Example: fCenterV 0.5 on rows 0..4000 gives row 2000.
  fCenterV = b.t + fParams->fCenterV * b.H();
  fCenterH = b.l + fParams->fCenterH * b.W();

  // Stage-3 pixels per full-image unit; a reduced render scales both axes.
  const real64 sv = fNegative.RawToFullScaleV();
  const real64 sh = fNegative.RawToFullScaleH();
  fScaleV = (std::isfinite(sv) && sv > 0.0) ? sv : 1.0;
  fScaleH = (std::isfinite(sh) && sh > 0.0) ? sh : 1.0;

  // Example: a centred 6000 x 4000 image with scales 1 gives far2 = 3000² + 2000², a radius of
  // about 3606, and corners at normalised distance 1.
  real64 far2 = 0.0;
  for (real64 v : {real64(b.t), real64(b.b)})
    for (real64 h : {real64(b.l), real64(b.r)}) {
      const real64 dv = (v - fCenterV) / fScaleV;
      const real64 dh = (h - fCenterH) / fScaleH;
      far2 = std::max(far2, dv * dv + dh * dh);
    }
  // far2 is zero only when every corner sits on the centre; radius 1 then avoids a division by
  // zero.
  fNormRadius = far2 > 0.0 ? std::sqrt(far2) : 1.0;
  // The SIMD quantiser is used only when the padded range of both axes fits int32.
  fQuantiseInt32 = dng_warp_quantise::FitsInt32(b.t - 4.0, b.b + 4.0) && dng_warp_quantise::FitsInt32(b.l - 4.0, b.r + 4.0);

  const dng_resample_function& kernel = dng_resample_bicubic::Get();
  // There are kPhases + 1 weight rows, so a full-pixel phase has its own row. Tap k sits at
  // distance f - (k - 1), and each row is normalised to sum to 1.
  for (int32 p = 0; p <= kPhases; ++p) {
    const real64 f = real64(p) / kPhases;
    real64 w[4], sum = 0.0;
    for (int k = 0; k < 4; ++k) sum += (w[k] = kernel.Evaluate(f - (k - 1)));
    for (int k = 0; k < 4; ++k) fWeights[p][k] = real32(w[k] / sum);
  }
  fInitialized = true;
}

// This is the same mapping RowPositions uses, for one pixel: the offset from the centre at the
// pixel centre (+0.5) is divided by scale and radius, mapped, then scaled back and shifted by
// -0.5.
dng_point_real64 dng_filter_warp::SrcPosition(int32 row, int32 col, uint32 plane) const {
  const real64 k = 1.0 / fNormRadius;
  const real64 dv = (row + 0.5 - fCenterV) / fScaleV * k;
  const real64 dh = (col + 0.5 - fCenterH) / fScaleH * k;
  real64 sv, sh;
  fParams->Map(plane, dv, dh, sv, sh);
  return dng_point_real64(fCenterV + sv * fNormRadius * fScaleV - 0.5, fCenterH + sh * fNormRadius * fScaleH - 0.5);
}

void dng_filter_warp::Start(uint32 threadCount, const dng_point& tileSize, dng_memory_allocator*,
                            dng_abort_sniffer*) {
  if (!fInitialized) ThrowProgramError("warp filter not initialised");
  if (threadCount == 0) ThrowProgramError("warp thread count");
  // One ThreadBuffers per thread index; Process rejects any index beyond this count.
  fThreads.assign(threadCount, ThreadBuffers());
  // Sized to the tile width here; ProcessTile resizes again for each tile.
  for (ThreadBuffers& tb : fThreads) tb.Resize(uint32(std::max(1, tileSize.h)));
}

void dng_filter_warp::ThreadBuffers::Resize(uint32 width) {
  fDH.resize(width);
  fSrcV.resize(width);
  fSrcH.resize(width);
  fRow.resize(width);
  fCol.resize(width);
  fRowPhase.resize(width);
  fColPhase.resize(width);
  fOffset.resize(width);
}

static_assert(dng_filter_warp::kPhases == dng_warp_quantise::kPhases, "one phase step");

void dng_filter_warp::RowPositions(ThreadBuffers& tb, real64 dv, uint32 plane, uint32 width, int64 srcStride) const {
  using namespace dng_warp_quantise;
  real64* sv = tb.fSrcV.data();
  real64* sh = tb.fSrcH.data();
  fParams->MapRow(plane, dv, tb.fDH.data(), width, sv, sh);
  const dng_rect b = fSrcImage.Bounds();
  const real64 loV = b.t - 4.0, hiV = b.b + 4.0, loH = b.l - 4.0, hiH = b.r + 4.0;
  uint32 i = 0;
#if defined(__SSE2__)
  if (fQuantiseInt32) {
    const __m128d centerV = _mm_set1_pd(fCenterV), centerH = _mm_set1_pd(fCenterH), half = _mm_set1_pd(0.5);
    const __m128d norm = _mm_set1_pd(fNormRadius), scaleV = _mm_set1_pd(fScaleV), scaleH = _mm_set1_pd(fScaleH);
    // The scalar position's order of operations, two lanes at a time.
    auto pos = [&](const real64* s, __m128d c, __m128d n, __m128d f) {
      return _mm_sub_pd(_mm_add_pd(c, _mm_mul_pd(_mm_mul_pd(_mm_loadu_pd(s), n), f)), half);
    };
    const __m128d lv = _mm_set1_pd(loV), hv = _mm_set1_pd(hiV), lh = _mm_set1_pd(loH), hh = _mm_set1_pd(hiH);
    // Four pixels per step. The scalar loop below finishes the remainder, and handles every pixel
    // when SSE2 or int32 quantising is not available.
    for (; i + 4 <= width; i += 4) {
      Quantise4(pos(sv + i, centerV, norm, scaleV), pos(sv + i + 2, centerV, norm, scaleV), lv, hv,
                &tb.fRow[i], &tb.fRowPhase[i]);
      Quantise4(pos(sh + i, centerH, norm, scaleH), pos(sh + i + 2, centerH, norm, scaleH), lh, hh,
                &tb.fCol[i], &tb.fColPhase[i]);
    }
  }
#endif
  for (; i < width; ++i) {
    Quantise(fCenterV + sv[i] * fNormRadius * fScaleV - 0.5, loV, hiV, tb.fRow[i], tb.fRowPhase[i]);
    Quantise(fCenterH + sh[i] * fNormRadius * fScaleH - 0.5, loH, hiH, tb.fCol[i], tb.fColPhase[i]);
  }
  // Rows and columns from the image's top-left; first taps (row - 1, col - 1) from which all
  // 16 lie inside the image.
  const int64 lastRow = int64(b.H()) - 4, lastCol = int64(b.W()) - 4;
  for (i = 0; i < width; ++i) {
    tb.fRow[i] -= b.t;
    tb.fCol[i] -= b.l;
    const int64 r = int64(tb.fRow[i]) - 1, c = int64(tb.fCol[i]) - 1;
    // Offset -1 marks a pixel whose 4 x 4 taps would cross an edge; the others get the flat index
    // of their top-left tap. Example: row 10, col 20 and stride 1000 give 9 * 1000 + 19 = 9019.
    tb.fOffset[i] = (r >= 0 && r <= lastRow && c >= 0 && c <= lastCol) ? r * srcStride + c : -1;
  }
}

template <typename T>
void dng_filter_warp::ProcessTile(ThreadBuffers& tb, const dng_rect& tile, dng_abort_sniffer* sniffer) {
  const uint32 width = tile.W();
  tb.Resize(width);
  const real64 k = 1.0 / fNormRadius;
  // Column offsets depend only on the tile's columns, so they are computed once per tile, and each
  // row adds its own dv.
  for (uint32 i = 0; i < width; ++i) tb.fDH[i] = (real64(tile.l + int32(i)) + 0.5 - fCenterH) / fScaleH * k;

  // Both point straight into the images' memory; workers write disjoint tiles.
  const dng_const_tile_buffer srcBuffer(fSrcImage, fSrcImage.Bounds());
  dng_dirty_tile_buffer dstBuffer(fDstImage, tile);
  const uint32 planes = fDstImage.Planes();
  dng_warp_taps::RowTaps<T> taps{};
  taps.rows = int32(fSrcImage.Bounds().H());
  taps.cols = int32(fSrcImage.Bounds().W());
  taps.row = tb.fRow.data();
  taps.col = tb.fCol.data();
  taps.rowPhase = tb.fRowPhase.data();
  taps.colPhase = tb.fColPhase.data();
  taps.offset = tb.fOffset.data();
  taps.weights = fWeights;
  for (int32 row = tile.t; row < tile.b; ++row) {
    // Abort is checked once per output row.
    dng_abort_sniffer::SniffForAbort(sniffer);
    const real64 dv = (real64(row) + 0.5 - fCenterV) / fScaleV * k;
    for (uint32 plane = 0; plane < planes; ++plane) {
      const dng_plane_view<const T> src = ConstPlaneView<T>(srcBuffer, plane);
      // Positions are recomputed for each plane only when the parameters have more than one plane;
      // otherwise the positions from plane 0 serve every plane.
      if (plane == 0 || fParams->fPlanes > 1) RowPositions(tb, dv, plane, width, src.Stride());
      taps.plane = src.Data();  // the taps reach across rows by the stride
      taps.stride = src.Stride();
      dng_warp_taps::Resample<T>(taps, RowPointer(PlaneView<T>(dstBuffer, plane).Row(uint32(row - tile.t))), width,
                                 fWideForms);
    }
  }
}

void dng_filter_warp::Process(uint32 threadIndex, const dng_rect& tile, dng_abort_sniffer* sniffer) {
  if (threadIndex >= fThreads.size()) ThrowProgramError("warp thread index");
  if (tile.IsEmpty()) return;
  ThreadBuffers& tb = fThreads[threadIndex];
  switch (fDstImage.PixelType()) {
    case ttShort: ProcessTile<uint16>(tb, tile, sniffer); break;
    case ttByte: ProcessTile<uint8>(tb, tile, sniffer); break;
    // ttFloat is the only other type the constructor accepts.
    default: ProcessTile<real32>(tb, tile, sniffer); break;
  }
}
