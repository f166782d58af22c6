#include "sdk/stage/dng_filter_warp.h"

#include <algorithm>
#include <cmath>

#include "sdk/base/dng_abort_sniffer.h"
#include "sdk/base/dng_errors.h"
#include "sdk/image/dng_image.h"
#include "sdk/image/dng_pixel_buffer.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/stage/dng_resample.h"

dng_filter_warp::dng_filter_warp(const dng_image& srcImage, dng_image& dstImage, const dng_negative& negative,
                                 AutoPtr<dng_warp_params>& params)
    : dng_area_task("dng_filter_warp"),
      fSrcImage(srcImage),
      fDstImage(dstImage),
      fNegative(negative),
      fParams(params.Release()) {
  if (!fParams || !fParams->IsValid()) ThrowBadFormat("warp parameters");
  if (srcImage.Bounds() != dstImage.Bounds() || srcImage.Planes() != dstImage.Planes() ||
      srcImage.PixelType() != dstImage.PixelType())
    ThrowProgramError("warp images differ");
  const uint32 type = srcImage.PixelType();
  if (type != ttShort && type != ttByte && type != ttFloat) ThrowBadFormat("warp pixel type");
  fMaxThreads = 1024;
  fMaxTileSize = dng_point(128, 256);
}

void dng_filter_warp::Initialize(dng_host&) {
  const dng_rect b = fSrcImage.Bounds();
  fCenterV = b.t + fParams->fCenterV * b.H();
  fCenterH = b.l + fParams->fCenterH * b.W();

  // Stage-3 pixels per full-image unit; a reduced render scales both axes.
  const real64 sv = fNegative.RawToFullScaleV();
  const real64 sh = fNegative.RawToFullScaleH();
  fScaleV = (std::isfinite(sv) && sv > 0.0) ? sv : 1.0;
  fScaleH = (std::isfinite(sh) && sh > 0.0) ? sh : 1.0;

  real64 far2 = 0.0;
  for (real64 v : {real64(b.t), real64(b.b)})
    for (real64 h : {real64(b.l), real64(b.r)}) {
      const real64 dv = (v - fCenterV) / fScaleV;
      const real64 dh = (h - fCenterH) / fScaleH;
      far2 = std::max(far2, dv * dv + dh * dh);
    }
  fNormRadius = far2 > 0.0 ? std::sqrt(far2) : 1.0;

  const dng_resample_function& kernel = dng_resample_bicubic::Get();
  for (int32 p = 0; p <= kPhases; ++p) {
    const real64 f = real64(p) / kPhases;
    real64 w[4], sum = 0.0;
    for (int k = 0; k < 4; ++k) sum += (w[k] = kernel.Evaluate(f - (k - 1)));
    for (int k = 0; k < 4; ++k) fWeights[p][k] = real32(w[k] / sum);
  }
  fInitialized = true;
}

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
  fThreads.assign(threadCount, ThreadBuffers());
  const size_t pixels = size_t(std::max(1, tileSize.v)) * size_t(std::max(1, tileSize.h));
  for (ThreadBuffers& tb : fThreads) {
    tb.fRow.reserve(pixels);
    tb.fCol.reserve(pixels);
    tb.fRowPhase.reserve(pixels);
    tb.fColPhase.reserve(pixels);
    tb.fDst.reserve(pixels * fDstImage.PixelSize());
  }
}

namespace {

// Splits a position into a whole part and a phase in [0, phases), rounding to the nearest
// phase; positions far outside are pinned so that the split cannot overflow.
inline void Quantise(real64 pos, int32 lo, int32 hi, int32 phases, int32& whole, uint16& phase) {
  if (!(pos >= lo - 4.0)) pos = lo - 4.0;  // also catches NaN
  if (pos > hi + 4.0) pos = hi + 4.0;
  const int64 q = std::llround(pos * phases);
  int64 w = q / phases;
  int64 f = q - w * phases;
  if (f < 0) {
    f += phases;
    --w;
  }
  whole = int32(w);
  phase = uint16(f);
}

template <typename T>
inline T Store(real32 v) {
  if constexpr (std::is_same_v<T, real32>) {
    return v;
  } else {
    constexpr real32 kMax = std::is_same_v<T, uint8> ? 255.0f : 65535.0f;
    return T(Pin(0.0f, v, kMax) + 0.5f);
  }
}

}  // namespace

template <typename T>
void dng_filter_warp::ResampleTile(ThreadBuffers& tb, const dng_rect& tile, const dng_rect& srcArea, uint32 plane) {
  const T* src = reinterpret_cast<const T*>(tb.fSrc.data());
  T* dst = reinterpret_cast<T*>(tb.fDst.data());
  const int64 srcW = srcArea.W();
  const int32 top = srcArea.t, bottom = srcArea.b - 1, left = srcArea.l, right = srcArea.r - 1;
  const size_t n = tile.Area();
  (void)plane;
  for (size_t i = 0; i < n; ++i) {
    const real32* wv = fWeights[tb.fRowPhase[i]];
    const real32* wh = fWeights[tb.fColPhase[i]];
    int32 cols[4];
    for (int k = 0; k < 4; ++k) cols[k] = std::clamp(tb.fCol[i] - 1 + k, left, right) - left;
    real32 sum = 0.0f;
    for (int kr = 0; kr < 4; ++kr) {
      if (wv[kr] == 0.0f) continue;
      const T* row = src + (std::clamp(tb.fRow[i] - 1 + kr, top, bottom) - top) * srcW;
      const real32 rowSum =
          wh[0] * real32(row[cols[0]]) + wh[1] * real32(row[cols[1]]) + wh[2] * real32(row[cols[2]]) +
          wh[3] * real32(row[cols[3]]);
      sum += wv[kr] * rowSum;
    }
    dst[i] = Store<T>(sum);
  }
}

void dng_filter_warp::Process(uint32 threadIndex, const dng_rect& tile, dng_abort_sniffer* sniffer) {
  if (threadIndex >= fThreads.size()) ThrowProgramError("warp thread index");
  if (tile.IsEmpty()) return;
  ThreadBuffers& tb = fThreads[threadIndex];
  const dng_rect bounds = fSrcImage.Bounds();
  const size_t n = tile.Area();
  const uint32 pixelSize = fDstImage.PixelSize();
  const uint32 pixelType = fDstImage.PixelType();
  tb.fRow.resize(n);
  tb.fCol.resize(n);
  tb.fRowPhase.resize(n);
  tb.fColPhase.resize(n);
  tb.fDst.resize(n * pixelSize);

  dng_rect srcArea;
  for (uint32 plane = 0; plane < fDstImage.Planes(); ++plane) {
    dng_abort_sniffer::SniffForAbort(sniffer);
    if (plane == 0 || fParams->fPlanes > 1) {
      // Source positions of this tile, and the source rows and columns their taps reach.
      int32 minR = bounds.b, maxR = bounds.t - 1, minC = bounds.r, maxC = bounds.l - 1;
      size_t i = 0;
      for (int32 row = tile.t; row < tile.b; ++row) {
        for (int32 col = tile.l; col < tile.r; ++col, ++i) {
          const dng_point_real64 p = SrcPosition(row, col, plane);
          Quantise(p.v, bounds.t, bounds.b, kPhases, tb.fRow[i], tb.fRowPhase[i]);
          Quantise(p.h, bounds.l, bounds.r, kPhases, tb.fCol[i], tb.fColPhase[i]);
          minR = std::min(minR, tb.fRow[i] - 1);
          maxR = std::max(maxR, tb.fRow[i] + 2);
          minC = std::min(minC, tb.fCol[i] - 1);
          maxC = std::max(maxC, tb.fCol[i] + 2);
        }
      }
      // Taps outside the image repeat its edge, so the source area is clamped to it.
      minR = std::clamp(minR, bounds.t, bounds.b - 1);
      maxR = std::clamp(maxR, bounds.t, bounds.b - 1);
      minC = std::clamp(minC, bounds.l, bounds.r - 1);
      maxC = std::clamp(maxC, bounds.l, bounds.r - 1);
      srcArea = dng_rect(minR, minC, maxR + 1, maxC + 1);
      tb.fSrc.resize(size_t(srcArea.Area()) * pixelSize);
    }

    dng_pixel_buffer srcBuffer(srcArea, plane, 1, pixelType, pcPlanar, tb.fSrc.data());
    fSrcImage.Get(srcBuffer);
    switch (pixelType) {
      case ttShort: ResampleTile<uint16>(tb, tile, srcArea, plane); break;
      case ttByte: ResampleTile<uint8>(tb, tile, srcArea, plane); break;
      default: ResampleTile<real32>(tb, tile, srcArea, plane); break;
    }
    dng_pixel_buffer dstBuffer(tile, plane, 1, pixelType, pcPlanar, tb.fDst.data());
    fDstImage.Put(dstBuffer);
  }
}
