// The host's ResampleImage: separable resampling of a source area into a destination area.
#include <algorithm>
#include <vector>

#include "platform/core/zeroed_block.h"
#include "sdk/base/dng_abort_sniffer.h"
#include "sdk/base/dng_errors.h"
#include "sdk/host/dng_host.h"
#include "sdk/image/dng_image.h"
#include "sdk/image/dng_pixel_buffer.h"
#include "sdk/stage/dng_resample.h"

namespace {

// Destination rows per band: the source rows they need are read once per band.
constexpr uint32 kBandRows = 64;

template <typename T>
void ResampleBand(const dng_pixel_buffer& src, dng_pixel_buffer& dst, uint32 planes, const dng_resample_weights& wv,
                  const dng_resample_weights& wh, int32 srcTop, int32 srcLeft, uint32 dstRow0, int32 dstTop,
                  int32 dstLeft, std::vector<real32>& column) {
  const uint32 srcW = src.fArea.W();
  const uint32 dstW = dst.fArea.W();
  const uint32 rows = dst.fArea.H();
  column.resize(srcW);
  for (uint32 p = 0; p < planes; ++p) {
    for (uint32 r = 0; r < rows; ++r) {
      // Vertical pass into one row of the source width.
      const uint32 di = dstRow0 + r;
      const int32 first = srcTop + wv.First(di);
      const real32* w = wv.Weights(di);
      std::fill(column.begin(), column.end(), 0.0f);
      for (uint32 k = 0; k < wv.Width(); ++k) {
        if (w[k] == 0.0f) continue;
        const T* s = static_cast<const T*>(src.ConstPixel(first + int32(k), src.fArea.l, src.fPlane + p));
        const real32 wk = w[k];
        for (uint32 c = 0; c < srcW; ++c) column[c] += wk * real32(s[c]);
      }
      // Horizontal pass into the destination row.
      T* d = static_cast<T*>(dst.DirtyPixel(dst.fArea.t + int32(r), dstLeft, dst.fPlane + p));
      for (uint32 c = 0; c < dstW; ++c) {
        const int32 f = wh.First(c) + (srcLeft - src.fArea.l);
        const real32* x = wh.Weights(c);
        real32 sum = 0.0f;
        for (uint32 k = 0; k < wh.Width(); ++k) sum += x[k] * column[size_t(f) + k];
        d[c] = ResampledSample<T>(sum);
      }
    }
  }
  (void)dstTop;
}

}  // namespace

void dng_host::ResampleImage(const dng_image& srcImage, dng_image& dstImage, const dng_rect& srcArea,
                             const dng_rect& dstArea, const dng_resample_function& kernel) {
  const dng_rect sa = srcArea & srcImage.Bounds();
  const dng_rect da = dstArea & dstImage.Bounds();
  if (sa.IsEmpty() || da.IsEmpty() || sa != srcArea || da != dstArea) ThrowProgramError("resample areas");
  const uint32 type = srcImage.PixelType();
  if (type != dstImage.PixelType()) ThrowProgramError("resample pixel types differ");
  if (type != ttByte && type != ttShort && type != ttFloat) ThrowBadFormat("resample pixel type");
  const uint32 planes = std::min(srcImage.Planes(), dstImage.Planes());

  dng_resample_weights wv, wh;
  wv.Initialize(kernel, sa.H(), da.H());
  wh.Initialize(kernel, sa.W(), da.W());

  const uint32 pixelSize = srcImage.PixelSize();
  // Band buffers from the kernel, not the heap: a freed heap block of megabytes teaches the
  // allocator to keep blocks that large in its arenas, and a process that converts all day grows.
  tav::ZeroedArray<uint8> srcData, dstData;
  auto atLeast = [](tav::ZeroedArray<uint8>& data, size_t size) {
    if (data.size() < size) data.Reset(size);
  };
  std::vector<real32> column;
  for (uint32 row0 = 0; row0 < da.H(); row0 += kBandRows) {
    SniffForAbort();
    const uint32 rows = std::min(kBandRows, da.H() - row0);
    // Source rows reached by this band's taps.
    const int32 lo = wv.First(row0);
    const int32 hi = wv.First(row0 + rows - 1) + int32(wv.Width());
    const dng_rect srcBand(sa.t + lo, sa.l, sa.t + hi, sa.r);
    atLeast(srcData, size_t(srcBand.Area()) * planes * pixelSize);
    dng_pixel_buffer src(srcBand, 0, planes, type, pcPlanar, srcData.data());
    srcImage.Get(src);

    const dng_rect dstBand(da.t + int32(row0), da.l, da.t + int32(row0 + rows), da.r);
    atLeast(dstData, size_t(dstBand.Area()) * planes * pixelSize);
    dng_pixel_buffer dst(dstBand, 0, planes, type, pcPlanar, dstData.data());
    switch (type) {
      case ttByte: ResampleBand<uint8>(src, dst, planes, wv, wh, sa.t, sa.l, row0, da.t, da.l, column); break;
      case ttShort: ResampleBand<uint16>(src, dst, planes, wv, wh, sa.t, sa.l, row0, da.t, da.l, column); break;
      default: ResampleBand<real32>(src, dst, planes, wv, wh, sa.t, sa.l, row0, da.t, da.l, column); break;
    }
    dstImage.Put(dst);
  }
}
