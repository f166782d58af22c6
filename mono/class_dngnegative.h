#pragma once
// The library's negative: the colour spec and camera white, the copies between stage 1, stage 2
// and the interpolated planes, the cleaning operations and the red and blue mix.
#include <memory>

#include "mono/class_dngnegativebase.h"
#include "sdk/colour/dng_color_spec.h"

class DNGNegative : public DNGNegativeBase {
 public:
  // Constructed and initialised on the host; the library host's negative factory.
  static dng_negative* Make(dng_host& host);
  ~DNGNegative() override;

  // The colour spec of the default profile for the as-shot white (xy, else the neutral, else
  // D55), made once; its camera white becomes CameraWhiteR/G/B.
  void CreateSpec();
  const dng_color_spec* ColorSpec() const { return fColorSpec.get(); }

  // Each replaces its destination with a copy of the source; the source must exist.
  void TransferGreenFilteredToStage1();
  void TransferRedFilteredToStage1();
  void TransferBlueFilteredToStage1();
  void TransferTempToStage1(const dng_image& image);
  void SetImageToStageOne(const dng_image& image) { TransferTempToStage1(image); }
  void TransferTempToGreen(const dng_image& image);
  void TransferTempToRed(const dng_image& image);
  void TransferTempToBlue(const dng_image& image);
  void TransferImageToStage2(const dng_image& image);
  void SetImageToStageTwo(const dng_image& image) { TransferImageToStage2(image); }
  void TransferStage1ToGreen();
  // Stage 1 := the green plane itself (no copy); the plane is gone afterwards.
  void MoveGreenToStage1();
  void SetStage1(std::unique_ptr<dng_image> image);
  void TransferStage2ToStage1();

  // Frees the planes and the stage images.
  void Clean();
  void CleanStage1() { ClearStage1Image(); }
  void CleanStage2() { ClearStage2Image(); }
  void CleanGreen() { GreenPlane.reset(); }
  void CleanRed() { RedPlane.reset(); }
  void CleanBlue() { BluePlane.reset(); }
  // The negative-film turn; empty.
  void DoNegativeToPositive() {}

  // Stage 1 := green (the green plane, or stage 1 itself when the plane was moved there) + red/20 (red - green) + blue/20 (blue - green) with the highlight term of
  // hr, limited to the black and white levels. The graduated mode fades both weights to zero
  // along a direction (0 from the top, 1 from the bottom, 2 from the left, 3 from the right)
  // over bandPercent of the crop. Throws when a plane is missing or differs from stage 1.
  void CreateMixWithRedAndBlueAndHR(int columnOffset, int rowOffset, double red, double blue, double hr,
                                    bool graduated, int direction, int bandPercent, bool wholeImage, bool resetCounts);

  // Maker lens data from the XMP packet into SonyLensDistort and FujiLensDistort; true when usable.
  bool ReadSonyLensDistort();
  bool ReadFujiRFLensDistort();

  // The crop size the graduated mix reads (recorded by the converter).
  int32_t GraduatedCropWidth = 0;
  int32_t GraduatedCropHeight = 0;
  bool NegativeFilmMode = false;

 protected:
  explicit DNGNegative(dng_host& host) : DNGNegativeBase(host) {}

 private:
  std::unique_ptr<dng_color_spec> fColorSpec;
};
