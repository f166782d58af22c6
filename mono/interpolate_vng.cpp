// The library's VNG driver: the shared VNG with the library's rules.
#include "dng/shared/class_supportedcameras.h"
#include "dng/shared/vng_band.h"
#include "mono/class_dngnegativebase.h"
#include "mono/plane_access.h"

bool DNGNegativeBase::InterpolateColorVNG(bool replaceStage1, bool negativeFilm) {
  if (!CanInterpolate()) return false;
  MedianGate(&Camera::VNG);
  const int clip = ClipLevel();
  GreenPlane.reset();
  // The workers write every sample, so the working images need not start as copies of stage 1;
  // they read stage 1 itself, which the copy into an integer table would only repeat.
  const dng_rect bounds = Stage1Image()->Bounds();
  std::unique_ptr<dng_image> green = NewPlane(bounds), red = NewPlane(bounds), blue = NewPlane(bounds);
  {
    StagePlane mosaic(*Stage1Image()), g(*green), r(*red), b(*blue);
    // The clamp stops two rows and columns short of the far edges; red and blue stay within the
    // clip level, green within 16 bits; green is the site's value times the ratio of the sums.
    const VngRules rules{clip, 2, static_cast<float>(clip), 65535.0f, true};
    InterpolateVNG(mosaic.Const(), BuildCfaSiteMap(), rules, VngOutput{r.Rows(), g.Rows(), b.Rows()}, Workers);
  }
  SetPlanes(std::move(red), std::move(green), std::move(blue), replaceStage1, negativeFilm);
  return true;
}
