#pragma once
// The program's negative: the viewer's own render pipeline on top of the DNG layer's negative
// (final-image build, VNG demosaic driver, lens warp, colour and tone set-up, bitmap build).
#include <memory>

#include "dng/bitmap_showing.h"
#include "dng/mosaic_rows.h"
#include "dng/shared/sblm_stage_builders.h"
#include "platform/core/tbitmap.h"
#include "sdk/colour/dng_color_spec.h"
#include "sdk/colour/dng_matrix.h"
#include "sdk/negative/dng_negative.h"

class SBLMNegative : public SBLMStageNegative {
 public:
  // A new, initialised negative on the host; throws the memory error when none can be made.
  static dng_negative* Make(dng_host& host);
  ~SBLMNegative() override;

  // Frees the stage images (CleanStage2 also the saved raw image).
  void Clean();
  void CleanStage1();
  void CleanStage2();
  void CleanStage3();

  // Stage 3 from stage 2: VNG at the mosaic down-scale for colour filter arrays, otherwise a
  // bicubic reduction by the divisor and stage 3 without opcode list 3.
  void BuildFinalImage(dng_host& host, float divisor);
  // The viewer's stage 3: the layer's build without applying or clearing opcode list 3.
  void BuildStage3Image(dng_host& host, int32 srcPlane = -1) override;
  void InterpolateColorVNG(dng_host& host, int factor);
  // The program's ACP demosaic (no render path uses it): stage 3 from stage 2 at the factor.
  void InterpolateACP(dng_host& host, int factor);

  // The CFA phase offsets of the colour-filter tests (SBLMStageNegative), kept as 0 or 1.
  void SetOffsetCompensationForPixels(int row, int col);
  CfaSiteMap BuildCfaSiteMap() const;
  int GetWidth() const;
  int GetHeight() const;

  // Maker lens data from the XMP packet.
  bool ReadSonyLensDistort();
  bool ReadFujiRFLensDistort();
  const float* SonyLensCoefficients() const { return fSonyLens; }
  const float* FujiLensCoefficients() const { return fFujiLens; }

  // Applies the first opcode of list 3 (a rectilinear warp) to stage 3 on 15 workers.
  void ApplyWarp(dng_host& host);

  // Colour and tone state for the output space code (0 sRGB .. 5 gray gamma 1.8).
  void InitializeForBitmapShowing(dng_host& host, int outputSpace);
  const BitmapShowingState& ShowingState() const { return fShowing; }
  float Linearize(uint16_t value, int row, int col) const { return fShowing.linearization.Linearize(value, row, col); }

  // The default crop of stage 3 through the per-pixel transform into the bitmap, then oriented.
  void MakeBitmapFromDNGImage(TBitmap& bitmap, const dng_image& stage3);
  // The same from the negative's own stage 3, which is freed before the bitmap is turned.
  void MakeBitmapFromStage3(TBitmap& bitmap);

  // TIFF orientation 1..8 to the DNG layer's codes 0, 4, 2, 6, 7, 1, 5, 3.
  static int TranslateOrientationToAdobe(int tiffOrientation);

 protected:
  explicit SBLMNegative(dng_host& host);

 private:
  void BuildUnturnedBitmap(TBitmap& bitmap, const dng_image& stage3);

  std::unique_ptr<dng_color_spec> fColorSpec;
  dng_vector fCameraWhite;
  dng_matrix fCameraToProPhoto;
  dng_matrix fProPhotoToOutput;
  BitmapShowingState fShowing;
  float fSonyLens[4] = {0, 0, 0, 0};
  float fFujiLens[4] = {0, 0, 0, 0};
};
