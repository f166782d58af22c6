/*
 * Renders small 8-bit, three-plane previews from stage 2. ThumbnailSizeForDLL fits the default
 * crop, in square pixels, to 640 on its long side. Both RenderThumbnailForDLL forms pass a source
 * area to RenderStage2Thumbnail. When the sizes differ, it resamples that area to the preview size
 * and may apply a rectilinear warp to the resampled copy, then runs the render task over the
 * result.
 */
#include "dng/shared/class_sblmrender.h"

#include <algorithm>
#include <cmath>

#include "sdk/base/dng_errors.h"
#include "sdk/host/dng_host.h"
#include "sdk/image/dng_image.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/render/dng_render_task.h"
#include "sdk/stage/dng_opcode.h"
#include "sdk/stage/dng_resample.h"

namespace {

constexpr real64 kPreviewSide = 640.0;

// trunc(v + 0.5), with anything below 1 (NaN included) as 1.
int32 Side(real64 v) {
  // For 426.67, trunc(427.17) gives 427; values past 640 are capped at 640.
  const real64 t = std::trunc(v + 0.5);
  return t >= 1.0 ? static_cast<int32>(std::min(t, kPreviewSide)) : 1;
}

// Puts the channel count back however the warp ends.
struct ChannelCountScope {
  dng_negative& negative;
  uint32 saved;
  // Sets the channel count on construction and restores the saved count in the destructor, even
  // when Apply throws.
  ChannelCountScope(dng_negative& n, uint32 count) : negative(n), saved(n.ColorChannels()) { n.SetColorChannels(count); }
  ~ChannelCountScope() { negative.SetColorChannels(saved); }
};

}  // namespace

dng_point SBLMRender::ThumbnailSizeForDLL(const dng_negative& negative) {
  const real64 squareHeight =
      negative.DefaultCropSizeV().As_real64() * negative.DefaultScaleV().As_real64() / negative.DefaultScaleH().As_real64();
  // For a 6000 by 4000 crop with square pixels, r = 1.5 and the size is v = Side(426.67) = 427, h
  // = 640. When r is below 1, the height is fixed at 640 instead.
  const real64 r = negative.DefaultCropSizeH().As_real64() / squareHeight;
  const int32 side = static_cast<int32>(kPreviewSide);
  if (r >= 1.0) return dng_point(Side(kPreviewSide / r), side);
  return dng_point(side, Side(kPreviewSide * r));
}

dng_image* SBLMRender::RenderThumbnailForDLL(dng_host& host, dng_negative& negative, dng_opcode& opcode) {
  return RenderStage2Thumbnail(host, negative, negative.DefaultCropArea(), &opcode);
}

dng_image* SBLMRender::RenderThumbnailForDLL(dng_host& host, dng_negative& negative) {
  const dng_image* stage2 = negative.Stage2Image();
  if (!stage2) ThrowProgramError("preview without stage 2");
  return RenderStage2Thumbnail(host, negative, dng_rect(stage2->Height(), stage2->Width()), nullptr);
}

dng_image* SBLMRender::RenderStage2Thumbnail(dng_host& host, dng_negative& negative, const dng_rect& area,
                                             dng_opcode* opcode) {
  const dng_image* stage2 = negative.Stage2Image();
  if (!stage2) ThrowProgramError("preview without stage 2");
  // The requested area may reach past stage 2; only the overlap is rendered.
  const dng_rect srcArea = area & stage2->Bounds();
  if (srcArea.IsEmpty()) ThrowBadFormat("empty preview source area");

  const dng_point size = ThumbnailSizeForDLL(negative);
  const dng_image* source = stage2;
  dng_rect sourceArea = srcArea;
  AutoPtr<dng_image> resampled;
  // When the area already has the preview size, stage 2 is rendered directly and the opcode is
  // never applied.
  if (srcArea.H() != static_cast<uint32>(size.v) || srcArea.W() != static_cast<uint32>(size.h)) {
    const dng_rect bounds(size.v, size.h);
    resampled.Reset(host.Make_dng_image(bounds, stage2->Planes(), stage2->PixelType()));
    host.ResampleImage(*stage2, *resampled, srcArea, bounds, dng_resample_bicubic::Get());
    // The warp runs only for a rectilinear warp opcode whose AboutToApply agrees, and only on the
    // resampled copy.
    if (opcode && opcode->OpcodeID() == dngOpcode_WarpRectilinear && opcode->AboutToApply(host, negative)) {
      ChannelCountScope three(negative, 3);
      opcode->Apply(host, negative, resampled);
    }
    source = resampled.Get();
    sourceArea = source->Bounds();
  }

  const dng_rect outBounds(sourceArea.H(), sourceArea.W());
  AutoPtr<dng_image> result(host.Make_dng_image(outBounds, 3, ttByte));
  // The offset puts output (0,0) at the source area's top-left corner: the area's corner in stage
  // 2, or (0,0) in a resampled copy.
  dng_render_task task(*source, *result, negative, *this, dng_point(sourceArea.t, sourceArea.l));
  host.PerformAreaTask(task, outBounds);
  // Release hands ownership of the image to the caller.
  return result.Release();
}
