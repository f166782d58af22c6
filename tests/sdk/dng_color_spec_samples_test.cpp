// Colour specifications of the real samples' camera profiles.
#include <gtest/gtest.h>

#include <filesystem>

#include "sdk/base/dng_errors.h"
#include "sdk/colour/dng_color_spec.h"
#include "sdk/colour/dng_temperature.h"
#include "tests/sdk/sample_negative.h"

// Loads every file in the dng sample folder and checks each colour profile of multi-channel
// negatives. For a set of whites, SetWhiteXY then NeutralToXY of the camera white must return the
// same chromaticity.
TEST(DngColorSpecSamples, WhiteCameraWhiteNeutralRoundTripsOnEveryProfile) {
  // Requires one known sample so the folder is known to be present.
  TAV_REQUIRE_SAMPLE("dng/canon-eos6d-acr-lossy-linearraw.dng");
  int profiles = 0;
  for (const auto& entry : std::filesystem::directory_iterator(tavtest::TestDataPath("dng"))) {
    const std::string name = entry.path().filename().string();
    std::unique_ptr<tavtest::SampleNegative> s;
    try {
      s = std::make_unique<tavtest::SampleNegative>("dng/" + name);
    } catch (const dng_exception&) {
      continue;  // files the layer refuses are covered by the parser's tests
    }
    const dng_negative& n = *s->negative;
    // One-channel negatives have no camera white to round-trip.
    if (n.ColorChannels() < 2) continue;
    for (uint32 i = 0; i < n.ProfileCount(); i++) {
      SCOPED_TRACE(name);
      profiles++;
      // One colour spec is built for each profile, tied to that profile's matrices.
      dng_color_spec spec(n, &n.ProfileByIndex(i));
      // The whites run from Standard A through D50 and D65 to 8000 K, with two of them off the
      // daylight locus by a tint.
      std::vector<dng_xy_coord> whites = {StdA_xy_coord(), D50_xy_coord(), D65_xy_coord(),
                                          dng_temperature(4200, -12).Get_xy_coord(),
                                          dng_temperature(8000, 10).Get_xy_coord()};
      // The as-shot neutral, turned into xy, is also round-tripped when the file has one.
      if (n.HasCameraNeutral()) whites.push_back(spec.NeutralToXY(n.CameraNeutral()));
      for (const dng_xy_coord& w : whites) {
        spec.SetWhiteXY(w);
        const dng_xy_coord back = spec.NeutralToXY(spec.CameraWhite());
        EXPECT_NEAR(back.x, w.x, 1e-4) << w.x << "," << w.y;
        EXPECT_NEAR(back.y, w.y, 1e-4) << w.x << "," << w.y;
      }
    }
  }
  // Across all files, at least five profiles must have been checked, so an empty folder or a
  // folder of refused files fails.
  EXPECT_GE(profiles, 5);
}

TEST(DngColorSpecSamples, CanonEos6dAdobeStandardProfile) {
  TAV_REQUIRE_SAMPLE("dng/canon-eos6d-acr-lossy-linearraw.dng");
  tavtest::SampleNegative s("dng/canon-eos6d-acr-lossy-linearraw.dng");
  const dng_negative& n = *s.negative;
  ASSERT_EQ(n.ProfileCount(), 1u);
  // A default profile id finds the only profile, and so does its name.
  const dng_camera_profile* p = n.ProfileByID(dng_camera_profile_id());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Name().Text(), "Adobe Standard");
  EXPECT_EQ(p, n.ProfileByID(dng_camera_profile_id("Adobe Standard")));
  // With one profile, the profile chosen for embedding is that same profile.
  EXPECT_EQ(p, n.ComputeCameraProfileToEmbed(n.Metadata()));
  EXPECT_TRUE(p->HasTwoIlluminants());
  EXPECT_EQ(p->CalibrationIlluminant1(), (uint32)lsStandardLightA);
  EXPECT_EQ(p->CalibrationIlluminant2(), (uint32)lsD65);
  EXPECT_DOUBLE_EQ(p->ForwardMatrix1()[0][0], 0.7763);
  EXPECT_EQ(p->HueSatDeltas1().HueDivisions(), 90u);
  EXPECT_EQ(p->HueSatDeltas1().SatDivisions(), 30u);
  EXPECT_EQ(p->HueSatDeltas1().ValDivisions(), 1u);
  EXPECT_TRUE(p->HueSatDeltas2().IsValid());
  EXPECT_EQ(p->LookTable().HueDivisions(), 36u);
  EXPECT_EQ(p->LookTable().SatDivisions(), 8u);
  EXPECT_EQ(p->LookTable().ValDivisions(), 16u);
  EXPECT_EQ(p->EmbedPolicy(), (uint32)pepAllowCopying);
  EXPECT_EQ(p->ProfileCalibrationSignature().Text(), "com.adobe");

  // Between the illuminants the map blends the two; at or beyond them it is one of them.
  std::unique_ptr<dng_hue_sat_map> warm(p->HueSatMapForWhite(dng_temperature(2500, 0).Get_xy_coord()));
  // 2500 K is warmer than Standard A and 9000 K cooler than D65, so each should give one table
  // unchanged.
  std::unique_ptr<dng_hue_sat_map> cool(p->HueSatMapForWhite(dng_temperature(9000, 0).Get_xy_coord()));
  // 4000 K lies between the two illuminants, so its map must differ from both.
  std::unique_ptr<dng_hue_sat_map> mid(p->HueSatMapForWhite(dng_temperature(4000, 0).Get_xy_coord()));
  EXPECT_TRUE(*warm == p->HueSatDeltas1());
  EXPECT_TRUE(*cool == p->HueSatDeltas2());
  EXPECT_FALSE(*mid == p->HueSatDeltas1());
  EXPECT_FALSE(*mid == p->HueSatDeltas2());

  // The as-shot neutral (1, 0.9966, 0.9957 after analog balance 2.16, 1, 1.41) is an ordinary daylight.
  ASSERT_TRUE(n.HasCameraNeutral());
  dng_color_spec spec(n, p);
  // Temperature and tint are worked out from the as-shot neutral's chromaticity under this
  // profile.
  const dng_temperature t(spec.NeutralToXY(n.CameraNeutral()));
  EXPECT_GT(t.Temperature(), 4000);
  EXPECT_LT(t.Temperature(), 7500);
}
