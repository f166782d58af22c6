/*
 * Holds the render settings for one negative and runs the whole render. Render crops stage 3 to
 * its default crop, resamples it when square pixels or the maximum size change its size, then has
 * the host run a dng_render_task over the destination bounds. The task reads its settings back
 * from this object while it runs, so the tone curve and final space it points at must stay alive
 * until Render returns. DefaultWhite chooses the starting white from the negative alone.
 */
#include "sdk/render/dng_render.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "sdk/base/dng_auto_ptr.h"
#include "sdk/base/dng_errors.h"
#include "sdk/colour/dng_color_spec.h"
#include "sdk/colour/dng_tone_curve_acr3_default.h"
#include "sdk/host/dng_host.h"
#include "sdk/image/dng_image.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/render/dng_render_task.h"
#include "sdk/stage/dng_resample.h"

dng_render::dng_render(dng_host& host, const dng_negative& negative)
    : fHost(host),
      fNegative(negative),
      fWhiteXY(DefaultWhite(negative)),
      fToneCurve(&dng_tone_curve_acr3_default::Get()),
      fFinalSpace(&dng_space_sRGB::Get()),
      fFinalPixelType(ttByte) {}

void dng_render::SetFinalPixelType(uint32 pixelType) {
  // Only 8- and 16-bit output is accepted; the render task checks the same rule again against its
  // destination image.
  if (pixelType != ttByte && pixelType != ttShort) ThrowProgramError("render pixel type");
  fFinalPixelType = pixelType;
}

dng_xy_coord dng_render::DefaultWhite(const dng_negative& negative) {
  // With one colour channel no camera neutral or profile is consulted, and the PCS white is used.
  if (negative.ColorChannels() <= 1) return PCStoXY();
  if (negative.HasCameraNeutral()) {
    const dng_color_spec spec(negative, negative.ComputeCameraProfileToEmbed(negative.Metadata()));
    return spec.NeutralToXY(negative.CameraNeutral());
  }
  if (negative.HasCameraWhiteXY()) return negative.CameraWhiteXY();
  return D55_xy_coord();
}

dng_image* dng_render::Render() {
  const dng_image* stage3 = fNegative.Stage3Image();
  if (!stage3) ThrowProgramError("render without stage 3");
  const dng_rect srcArea = fNegative.DefaultCropArea() & stage3->Bounds();
  if (srcArea.IsEmpty()) ThrowBadFormat("empty default crop");

  // Square pixels: stretch the side with the larger default scale, never shrink.
  const real64 scaleH = fNegative.DefaultScaleH().IsValid() ? fNegative.DefaultScaleH().As_real64() : 1.0;
  const real64 scaleV = fNegative.DefaultScaleV().IsValid() ? fNegative.DefaultScaleV().As_real64() : 1.0;
  // Example: scales 2 and 1 give base 1, so a 100 x 50 crop becomes 200 wide by 50 high. A
  // non-positive minimum falls back to 1 so the division stays defined.
  const real64 base = std::min(scaleH, scaleV) > 0.0 ? std::min(scaleH, scaleV) : 1.0;
  real64 w = srcArea.W() * (scaleH > 0.0 ? scaleH : 1.0) / base;
  real64 h = srcArea.H() * (scaleV > 0.0 ? scaleV : 1.0) / base;
  // Example: a 6000 x 4000 result with maximum size 2048 gives fit 2048/6000, so the result is
  // 2048 x 1365 after rounding.
  if (fMaximumSize > 0 && std::max(w, h) > fMaximumSize) {
    const real64 fit = fMaximumSize / std::max(w, h);
    w *= fit;
    h *= fit;
  }
  // dng_rect takes top, left, bottom, right, so height comes before width; each side is at least
  // one pixel.
  const dng_rect dstBounds(0, 0, std::max<int32>(1, (int32)std::lround(h)), std::max<int32>(1, (int32)std::lround(w)));

  const dng_image* source = stage3;
  dng_point offset(srcArea.t, srcArea.l);
  AutoPtr<dng_image> resampled;
  // At the same size no resampling happens, and the task reads stage 3 directly, shifted to the
  // crop's top-left by offset.
  if (dstBounds.W() != srcArea.W() || dstBounds.H() != srcArea.H()) {
    resampled.Reset(fHost.Make_dng_image(dstBounds, stage3->Planes(), stage3->PixelType()));
    fHost.ResampleImage(*stage3, *resampled, srcArea, dstBounds, dng_resample_bicubic::Get());
    source = resampled.Get();
    offset = dng_point(0, 0);
  }

  // A monochrome final space gets one plane, any other space three.
  const uint32 planes = FinalSpace().IsMonochrome() ? 1 : 3;
  AutoPtr<dng_image> result(fHost.Make_dng_image(dstBounds, planes, fFinalPixelType));
  dng_render_task task(*source, *result, fNegative, *this, offset);
  fHost.PerformAreaTask(task, dstBounds);
  return result.Release();
}
