#pragma once
// Render parameters for turning a negative's stage 3 into an output image, and the whole render.
#include "sdk/colour/dng_1d_function.h"
#include "sdk/colour/dng_color_space.h"
#include "sdk/colour/dng_xy_coord.h"

class dng_host;
class dng_image;
class dng_negative;

class dng_render {
 public:
  // Defaults: the negative's as-shot white, exposure 0, shadows 5, the default tone curve,
  // final space sRGB, 8-bit output, no maximum size.
  dng_render(dng_host& host, const dng_negative& negative);
  virtual ~dng_render() = default;
  dng_render(const dng_render&) = delete;
  dng_render& operator=(const dng_render&) = delete;

  void SetWhiteXY(const dng_xy_coord& white) { fWhiteXY = white; }
  const dng_xy_coord& WhiteXY() const { return fWhiteXY; }
  // Exposure in stops on top of the negative's baseline exposure.
  void SetExposure(real64 exposure) { fExposure = exposure; }
  real64 Exposure() const { return fExposure; }
  void SetShadows(real64 shadows) { fShadows = shadows; }
  real64 Shadows() const { return fShadows; }
  // The function must outlive the render.
  void SetToneCurve(const dng_1d_function& curve) { fToneCurve = &curve; }
  const dng_1d_function& ToneCurve() const { return *fToneCurve; }
  void SetFinalSpace(const dng_color_space& space) { fFinalSpace = &space; }
  const dng_color_space& FinalSpace() const { return *fFinalSpace; }
  // ttByte or ttShort.
  void SetFinalPixelType(uint32 pixelType);
  uint32 FinalPixelType() const { return fFinalPixelType; }
  // Longest side of the result; 0 for none.
  void SetMaximumSize(uint32 size) { fMaximumSize = size; }
  uint32 MaximumSize() const { return fMaximumSize; }

  // The white a render of this negative starts from: the camera neutral through the default
  // profile, else the as-shot xy, else D55; the PCS white for a one-channel negative.
  static dng_xy_coord DefaultWhite(const dng_negative& negative);

  // Stage 3's default crop, in square pixels, fitted into the maximum size, in the final space;
  // the caller owns the result.
  virtual dng_image* Render();

 protected:
  dng_host& fHost;
  const dng_negative& fNegative;

 private:
  dng_xy_coord fWhiteXY;
  real64 fExposure = 0.0;
  real64 fShadows = 5.0;
  const dng_1d_function* fToneCurve;
  const dng_color_space* fFinalSpace;
  uint32 fFinalPixelType;
  uint32 fMaximumSize = 0;
};
