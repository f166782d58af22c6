/*
 * Creates and resets the negative and derives its crop geometry. Make turns a failed allocation
 * into the memory error and runs Initialize while the new object is held by an owning pointer.
 * Initialize returns every field to the unparsed state and drops all four images. DefaultCropArea
 * and SetDefaultOriginalSizes derive sizes from the stored crop and scales, and RawImage picks the
 * saved raw image over stage 1.
 */
#include "sdk/negative/dng_negative.h"

#include <cmath>
#include <new>

#include "sdk/base/dng_errors.h"
#include "sdk/host/dng_host.h"

dng_negative* dng_negative::Make(dng_host& host) {
  dng_negative* n = nullptr;
  try {
    n = new dng_negative(host);
  } catch (const std::bad_alloc&) {
    ThrowMemoryFull();
  }
  // Held by the owner so that an exception from Initialize deletes the half-made negative instead
  // of leaking it.
  AutoPtr<dng_negative> owner(n);
  owner->Initialize();
  return owner.Release();
}

dng_negative::dng_negative(dng_host& host) : fAllocator(host.Allocator()) {}

dng_negative::~dng_negative() = default;

void dng_negative::Initialize() {
  fModelName.Clear();
  fLocalName.Clear();
  fColorChannels = 0;
  fDefaultCropSizeH = dng_urational();
  fDefaultCropSizeV = dng_urational();
  fDefaultCropOriginH = dng_urational(0, 1);
  fDefaultCropOriginV = dng_urational(0, 1);
  fDefaultScaleH = dng_urational(1, 1);
  fDefaultScaleV = dng_urational(1, 1);
  fBestQualityScale = dng_urational(1, 1);
  fRawToFullScaleH = 1.0;
  fRawToFullScaleV = 1.0;
  fOriginalDefaultFinalSize = dng_point();
  fOriginalBestQualityFinalSize = dng_point();
  fBaselineExposure = dng_srational(0, 100);
  fBaselineExposureOffset = dng_srational(0, 100);
  fShadowScale = dng_urational(1, 1);
  fStage3Gain = 1.0;
  fBaselineNoise = dng_urational(1, 1);
  fBaselineSharpness = dng_urational(1, 1);
  fLinearResponseLimit = dng_urational(1, 1);
  fAntiAliasStrength = dng_urational(1, 1);
  fChromaBlurRadius = dng_urational();
  fRawDataUniqueID.Clear();
  fOriginalRawFileName.Clear();
  fRawImageDigest.Clear();
  fNewRawImageDigest.Clear();
  fCompressedRawDigest.Clear();
  fIsDamaged = false;
  fIsPreview = false;
  fFloatingPoint = false;
  fStage1Image.Reset();
  fStage2Image.Reset();
  fStage3Image.Reset();
  fRawImage.Reset();
}

void dng_negative::SetShadowScale(const dng_urational& scale) {
  // Values outside (0, 1] are meaningless for a shadow scale; keep the default then.
  if (scale.d > 0 && scale.As_real64() > 0.0 && scale.As_real64() <= 1.0) fShadowScale = scale;
}

dng_rect dng_negative::DefaultCropArea() const {
  // std::lround rounds halves away from zero.
  auto round = [](real64 x) { return int32(std::lround(x)); };
  dng_rect r;
  r.l = round(fDefaultCropOriginH.As_real64() * fRawToFullScaleH);
  r.t = round(fDefaultCropOriginV.As_real64() * fRawToFullScaleV);
  r.r = r.l + round(fDefaultCropSizeH.As_real64() * fRawToFullScaleH);
  r.b = r.t + round(fDefaultCropSizeV.As_real64() * fRawToFullScaleV);
  // Rounding may push the crop past the scaled image; slide it back inside.
  if (const dng_image* image = Stage3Image()) {
    const dng_point size = image->Size();
    // For example, origin 8 and size 4000 at scale 1.5 give l = 12 and r = 6012. On a stage 3 only
    // 6010 wide, the crop slides left by 2 to l = 10, r = 6010, keeping its width.
    if (r.r > size.h) {
      r.l -= r.r - size.h;
      r.r = size.h;
    }
    if (r.b > size.v) {
      r.t -= r.b - size.v;
      r.b = size.v;
    }
  }
  return r;
}

void dng_negative::SetDefaultOriginalSizes() {
  const real64 w = fDefaultCropSizeH.As_real64() * fDefaultScaleH.As_real64();
  const real64 h = fDefaultCropSizeV.As_real64() * fDefaultScaleV.As_real64();
  // dng_point takes the vertical value first, so the height goes first. A 4000 x 3000 crop at
  // scale 1 with best-quality scale 2 gives 3000/4000 and 6000/8000.
  fOriginalDefaultFinalSize = dng_point(int32(std::lround(h)), int32(std::lround(w)));
  const real64 q = fBestQualityScale.As_real64();
  fOriginalBestQualityFinalSize = dng_point(int32(std::lround(h * q)), int32(std::lround(w * q)));
}

const dng_image& dng_negative::RawImage() const {
  // Throws the program error when neither a saved raw image nor stage 1 exists.
  if (fRawImage.Get()) return *fRawImage;
  if (!fStage1Image.Get()) ThrowProgramError("no raw image");
  return *fStage1Image;
}
