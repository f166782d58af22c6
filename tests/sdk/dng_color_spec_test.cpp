/*
 * Checks dng_color_spec on a made-up two-illuminant profile. The tests cover round trips from
 * white to camera white to xy, the fixed matrix of one-illuminant profiles, and weights that
 * follow inverse temperature. They also cover how calibration and analog balance scale the camera
 * white, the refusal of unusable profiles, and the one-channel case. Spec() builds each spec with
 * a calibration matrix that scales channel 0 by 0.9883. That matrix only counts when the spec's
 * signature matches the profile's "com.adobe".
 */
#include "sdk/colour/dng_color_spec.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sdk/base/dng_errors.h"
#include "sdk/colour/dng_light_source.h"
#include "sdk/colour/dng_temperature.h"
#include "tests/sdk/colour_fixtures.h"

namespace {

using colourtest::M3;

// forward is passed to the fixture, which sets the two illuminants' matrices; the signature is set
// so that it matches Spec's default.
dng_camera_profile TwoIlluminantProfile(bool forward) {
  dng_camera_profile p;
  colourtest::SetTwoIlluminantMatrices(p, forward);
  p.SetProfileCalibrationSignature("com.adobe");
  return p;
}

dng_color_spec Spec(const dng_camera_profile& p, const dng_vector& balance = dng_vector(),
                    const char* signature = "com.adobe") {
  // Calibration that scales only channel 0, by 0.9883; it is passed as both calibration matrices.
  const dng_matrix cc = M3({0.9883, 0, 0, 0, 1, 0, 0, 0, 1});
  return dng_color_spec(3, balance, cc, cc, dng_string(signature), &p);
}

}  // namespace

TEST(DngColorSpec, WhiteToCameraWhiteToNeutralRoundTrips) {
  const dng_xy_coord whites[] = {StdA_xy_coord(), D50_xy_coord(), D65_xy_coord(), {0.36, 0.37},
                                 dng_temperature(3500, 20).Get_xy_coord(), dng_temperature(9000, -15).Get_xy_coord()};
  for (bool forward : {false, true}) {
    const dng_camera_profile p = TwoIlluminantProfile(forward);
    // Non-unit analog balance, so the round trip must also undo a per-channel gain.
    dng_color_spec spec = Spec(p, dng_vector_3(2.158672, 1, 1.414752));
    for (const auto& w : whites) {
      spec.SetWhiteXY(w);
      const dng_vector white = spec.CameraWhite();
      // The camera white is scaled so its largest entry is exactly 1.
      EXPECT_DOUBLE_EQ(white.MaxEntry(), 1.0);
      const dng_xy_coord back = spec.NeutralToXY(white);
      EXPECT_NEAR(back.x, w.x, 1e-4) << forward << " " << w.x;
      EXPECT_NEAR(back.y, w.y, 1e-4) << forward << " " << w.y;
      // Camera white lands on the PCS white, and the PCS white on the camera white.
      const dng_vector pcs = spec.CameraToPCS() * white;
      // The PCS white is D50, which the camera white must map onto in both directions.
      const dng_vector_3 d50 = PCStoXYZ();
      for (uint32 i = 0; i < 3; i++) EXPECT_NEAR(pcs[i], d50[i], 1e-9);
      const dng_vector cam = spec.PCStoCamera() * PCStoXYZ();
      for (uint32 i = 0; i < 3; i++) EXPECT_NEAR(cam[i], white[i], 1e-9);
    }
  }
}

TEST(DngColorSpec, OneIlluminantProfileGivesTheSameMatrixAtEveryWhite) {
  dng_camera_profile single = TwoIlluminantProfile(true);
  single.SetColorMatrix2(dng_matrix());
  single.SetForwardMatrix2(dng_matrix());
  dng_camera_profile unknown = TwoIlluminantProfile(true);
  unknown.SetCalibrationIlluminant2(lsUnknown);  // a second calibration without a known illuminant is not used
  const dng_camera_profile dual = TwoIlluminantProfile(true);

  const double kelvins[] = {2500.0, 4000.0, 5500.0, 7500.0, 12000.0};
  for (const dng_camera_profile* p : std::initializer_list<const dng_camera_profile*>{&single, &unknown, &dual}) {
    // Signature "other" does not match, so calibration is left out and only the profile's matrices
    // matter.
    dng_color_spec spec = Spec(*p, dng_vector(), "other");
    dng_matrix first;
    bool varies = false;
    for (double kelvin : kelvins) {
      const dng_xy_coord w = dng_temperature(kelvin, 0).Get_xy_coord();
      spec.SetWhiteXY(w);
      // The white-balanced camera-to-PCS matrix is the forward matrix in use.
      const dng_matrix balanced = spec.CameraToPCS() * spec.CameraWhite().AsDiagonal();
      // The first white's matrix is the reference for all the others.
      if (first.IsEmpty()) first = balanced;
      for (uint32 r = 0; r < 3; r++)
        for (uint32 c = 0; c < 3; c++) varies = varies || std::fabs(balanced[r][c] - first[r][c]) > 1e-6;
      // The camera white follows the first colour matrix unless two illuminants blend.
      if (p != &dual) {
        const dng_vector n = p->ColorMatrix1() * XYtoXYZ(w);
        const dng_vector& cw = spec.CameraWhite();
        // Compared as ratios to channel 1, since the camera white is rescaled to a maximum of 1.
        for (uint32 i = 0; i < 3; i++) EXPECT_NEAR(cw[i] / cw[1], n[i] / n[1], 1e-12) << kelvin;
      }
    }
    // Only the real two-illuminant profile may give a matrix that changes with the white.
    EXPECT_EQ(varies, p == &dual);
  }
}

TEST(DngColorSpec, WeightsFollowInverseTemperature) {
  const dng_camera_profile p = TwoIlluminantProfile(false);
  // 2000 K is warmer than Standard A (2850 K) and 9000 K cooler than D65 (6500 K), so the weight
  // is clamped to 1 and 0.
  EXPECT_EQ(p.CalibrationWeight1(dng_temperature(2000, 0).Get_xy_coord()), 1.0);
  EXPECT_EQ(p.CalibrationWeight1(dng_temperature(9000, 0).Get_xy_coord()), 0.0);
  const double t = 4000;
  // Linear in 1/T between the two illuminants. At 4000 K: (2.5e-4 - 1.538e-4) / (3.509e-4 -
  // 1.538e-4), which is about 0.488. The 2e-3 tolerance covers the trip through xy.
  const double expected = (1 / t - 1 / 6500.0) / (1 / 2850.0 - 1 / 6500.0);
  EXPECT_NEAR(p.CalibrationWeight1(dng_temperature(t, 0).Get_xy_coord()), expected, 2e-3);
  // Illuminants in the other order give the mirrored weight.
  dng_camera_profile swapped = p;
  swapped.SetCalibrationIlluminant1(lsD65);
  swapped.SetCalibrationIlluminant2(lsStandardLightA);
  EXPECT_NEAR(swapped.CalibrationWeight1(dng_temperature(t, 0).Get_xy_coord()), 1 - expected, 2e-3);
}

TEST(DngColorSpec, CalibrationAndAnalogBalanceScaleTheCameraWhite) {
  const dng_camera_profile p = TwoIlluminantProfile(false);
  dng_color_spec plain = Spec(p, dng_vector(), "other");  // signature differs: calibration ignored
  dng_color_spec calibrated = Spec(p);
  dng_color_spec balanced = Spec(p, dng_vector_3(2, 1, 1), "other");
  for (auto* s : {&plain, &calibrated, &balanced}) s->SetWhiteXY(D65_xy_coord());
  const dng_vector a = plain.CameraWhite(), b = calibrated.CameraWhite(), c = balanced.CameraWhite();
  // Calibration scales only channel 0's ratio, by the 0.9883 set in Spec.
  EXPECT_NEAR(b[0] / b[1], 0.9883 * a[0] / a[1], 1e-12);
  // An analog balance of 2 on channel 0 doubles that channel's ratio.
  EXPECT_NEAR(c[0] / c[1], 2 * a[0] / a[1], 1e-12);
  EXPECT_NEAR(b[2] / b[1], a[2] / a[1], 1e-12);
}

TEST(DngColorSpec, UnusableProfilesAreRefused) {
  dng_camera_profile empty;
  dng_camera_profile wrongSize;
  wrongSize.SetColorMatrix1(dng_matrix(4, 3));
  dng_camera_profile zero;
  // Right size, but every entry is zero.
  zero.SetColorMatrix1(dng_matrix(3, 3));
  for (const dng_camera_profile* p : std::initializer_list<const dng_camera_profile*>{&empty, &wrongSize, &zero}) {
    try {
      Spec(*p);
      ADD_FAILURE() << "accepted";
    } catch (const dng_exception& e) {
      EXPECT_EQ(e.ErrorCode(), dng_error_bad_format);
    }
  }
  // Three channels with no profile at all cannot be used either.
  EXPECT_THROW(dng_color_spec(3, dng_vector(), dng_matrix(), dng_matrix(), dng_string(), nullptr), dng_exception);
}

TEST(DngColorSpec, OneChannelIsLuminance) {
  // One channel needs no profile: the spec treats it as luminance.
  dng_color_spec spec(1, dng_vector(), dng_matrix(), dng_matrix(), dng_string(), nullptr);
  spec.SetWhiteXY(D65_xy_coord());
  ASSERT_EQ(spec.CameraWhite().Count(), 1u);
  EXPECT_EQ(spec.CameraWhite()[0], 1.0);
  ASSERT_EQ(spec.CameraToPCS().Rows(), 3u);
  ASSERT_EQ(spec.CameraToPCS().Cols(), 1u);
  // The single channel feeds the PCS Y row with weight 1.
  EXPECT_NEAR(spec.CameraToPCS()[1][0], 1.0, 1e-12);
}
