/*
 * Builds each output colour space's matrices once and hands out one shared instance per class.
 * SetPrimaries turns the primaries' chromaticities into a space-to-XYZ matrix under the space's
 * own white, then Bradford-adapts it to the PCS white, so every RGB space lands in the same
 * connection space. SetMonochrome gives the gray spaces a 3 x 1 and 1 x 3 pair instead. Each
 * subclass pairs its matrices with an encoding curve, and Get returns a function-local static
 * built on its first call.
 */
#include "sdk/colour/dng_color_space.h"

#include "sdk/colour/dng_chromatic_adaptation.h"
#include "sdk/colour/dng_gamma_encode.h"

void dng_color_space::SetPrimaries(const dng_xy_coord& red, const dng_xy_coord& green, const dng_xy_coord& blue,
                                   const dng_xy_coord& white) {
  // Columns are the primaries' XYZ, each scaled so that equal channels give the white at Y = 1.
  const dng_vector_3 pr = XYtoXYZ(red), pg = XYtoXYZ(green), pb = XYtoXYZ(blue);
  dng_matrix_3by3 p(pr[0], pg[0], pb[0], pr[1], pg[1], pb[1], pr[2], pg[2], pb[2]);
  // s solves p * s = white XYZ, so scaling column i by s[i] makes equal channel values (1, 1, 1)
  // sum to the space's own white.
  const dng_vector s = Invert(p) * XYtoXYZ(white);
  const dng_matrix toXYZ = p * s.AsDiagonal();
  // Adaptation is applied after that scaling, so equal channels now reach the PCS white; sRGB's
  // D65 white, for example, ends up at the D50 PCS white.
  fMatrixToPCS = MapWhiteMatrix(white, PCStoXY()) * toXYZ;
  fMatrixFromPCS = Invert(fMatrixToPCS);
}

void dng_color_space::SetMonochrome() {
  fMatrixToPCS = PCStoXYZ().AsColumn();
  fMatrixFromPCS = dng_matrix(1, 3);
  // Only column 1 is set, so the gray value is the PCS luminance Y alone and X and Z are dropped.
  fMatrixFromPCS[0][1] = 1.0;
}

// The static is built on the first call to Get and then shared by every caller; C++ makes that
// first construction thread-safe.
#define TAV_COLOR_SPACE_SINGLETON(cls) \
  const dng_color_space& cls::Get() {  \
    static const cls space;            \
    return space;                      \
  }

dng_space_sRGB::dng_space_sRGB() {
  SetPrimaries({0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, D65_xy_coord());
}
const dng_1d_function& dng_space_sRGB::GammaFunction() const { return dng_function_GammaEncode_sRGB::Get(); }
TAV_COLOR_SPACE_SINGLETON(dng_space_sRGB)

dng_space_AdobeRGB::dng_space_AdobeRGB() {
  SetPrimaries({0.64, 0.33}, {0.21, 0.71}, {0.15, 0.06}, D65_xy_coord());
}
const dng_1d_function& dng_space_AdobeRGB::GammaFunction() const {
  // Adobe RGB (1998) specifies 563/256, the nominal 2.2.
  static const dng_function_GammaEncode_power gamma(563.0 / 256.0);
  return gamma;
}
TAV_COLOR_SPACE_SINGLETON(dng_space_AdobeRGB)

dng_space_ColorMatch::dng_space_ColorMatch() {
  SetPrimaries({0.630, 0.340}, {0.295, 0.605}, {0.150, 0.075}, D50_xy_coord());
}
const dng_1d_function& dng_space_ColorMatch::GammaFunction() const { return dng_function_GammaEncode_1_8::Get(); }
TAV_COLOR_SPACE_SINGLETON(dng_space_ColorMatch)

dng_space_ProPhoto::dng_space_ProPhoto() {
  SetPrimaries({0.7347, 0.2653}, {0.1596, 0.8404}, {0.0366, 0.0001}, D50_xy_coord());
}
const dng_1d_function& dng_space_ProPhoto::GammaFunction() const { return dng_function_GammaEncode_1_8::Get(); }
TAV_COLOR_SPACE_SINGLETON(dng_space_ProPhoto)

dng_space_GrayGamma18::dng_space_GrayGamma18() { SetMonochrome(); }
const dng_1d_function& dng_space_GrayGamma18::GammaFunction() const { return dng_function_GammaEncode_1_8::Get(); }
TAV_COLOR_SPACE_SINGLETON(dng_space_GrayGamma18)

dng_space_GrayGamma22::dng_space_GrayGamma22() { SetMonochrome(); }
const dng_1d_function& dng_space_GrayGamma22::GammaFunction() const { return dng_function_GammaEncode_2_2::Get(); }
TAV_COLOR_SPACE_SINGLETON(dng_space_GrayGamma22)
