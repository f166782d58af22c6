/*
 * Exercises a negative's camera-profile list and its as-shot white fields through a fixture that
 * owns a host and a fresh negative. A helper builds each profile with an identity colour matrix
 * and the given name, embed policy, from-file flag and exposure offset, and hands it to
 * AddProfile. The tests cover lookup by ID with and without fallback, the total baseline exposure,
 * replacement of a profile by name, the choice of profile to embed, and that setting the neutral
 * or the white xy clears the other.
 */
#include <gtest/gtest.h>

#include "sdk/base/dng_errors.h"
#include "sdk/host/dng_host.h"
#include "sdk/negative/dng_negative.h"

namespace {

AutoPtr<dng_camera_profile> Profile(const char* name, uint32 policy, bool fromFile, double offset = 0) {
  AutoPtr<dng_camera_profile> p(new dng_camera_profile);
  p->SetName(name);
  p->SetEmbedPolicy(policy);
  p->SetWasReadFromDNG(fromFile);
  p->SetBaselineExposureOffset(offset);
  dng_matrix m;
  m.SetIdentity(3);
  p->SetColorMatrix1(m);
  return p;
}

class NegativeColor : public ::testing::Test {
 protected:
  dng_host host;
  // host is declared first, so it is constructed before the negative that is made from it.
  AutoPtr<dng_negative> negative{dng_negative::Make(host)};
  void Add(AutoPtr<dng_camera_profile> p) { negative->AddProfile(p); }
};

}  // namespace

TEST_F(NegativeColor, ProfileByIdFallsBackToTheDefault) {
  EXPECT_EQ(negative->ProfileByID(dng_camera_profile_id()), nullptr);
  Add(Profile("Adobe Standard", pepAllowCopying, true, 0.5));
  Add(Profile("Camera Faithful", pepAllowCopying, false, -0.25));
  ASSERT_EQ(negative->ProfileCount(), 2u);
  // An empty ID falls back to the first profile added.
  EXPECT_EQ(negative->ProfileByID(dng_camera_profile_id())->Name().Text(), "Adobe Standard");
  EXPECT_EQ(negative->ProfileByID(dng_camera_profile_id("Camera Faithful"))->Name().Text(), "Camera Faithful");
  EXPECT_EQ(negative->ProfileByID(dng_camera_profile_id("Nothing"))->Name().Text(), "Adobe Standard");
  // With the fallback turned off, an unknown name gives null instead of the first profile.
  EXPECT_EQ(negative->ProfileByID(dng_camera_profile_id("Nothing"), false), nullptr);

  negative->SetBaselineExposure(dng_srational(1, 4));
  // The negative's 0.25 plus the first profile's offset of 0.5 gives 0.75.
  EXPECT_DOUBLE_EQ(negative->TotalBaselineExposure(dng_camera_profile_id()), 0.75);
  // 0.25 plus an offset of -0.25 gives 0.
  EXPECT_DOUBLE_EQ(negative->TotalBaselineExposure(dng_camera_profile_id("Camera Faithful")), 0.0);

  // A profile of a name already present replaces it.
  Add(Profile("Camera Faithful", pepAllowCopying, false, 1.0));
  EXPECT_EQ(negative->ProfileCount(), 2u);
  // The count stays at 2, and the new offset gives 0.25 + 1.0 = 1.25.
  EXPECT_DOUBLE_EQ(negative->TotalBaselineExposure(dng_camera_profile_id("Camera Faithful")), 1.25);
  // Index 2 is past the end of a two-entry list.
  EXPECT_THROW(negative->ProfileByIndex(2), dng_exception);
}

TEST_F(NegativeColor, ProfileToEmbedPrefersTheFileThenThePolicy) {
  // The choice reads nothing of the metadata; a stand-in object serves.
  alignas(16) static const char storage[64] = {};
  const dng_metadata* none = reinterpret_cast<const dng_metadata*>(storage);
  EXPECT_EQ(negative->ComputeCameraProfileToEmbed(*none), nullptr);
  Add(Profile("never", pepEmbedNever, false));
  // When pepEmbedNever is the only profile, it is still returned instead of null.
  EXPECT_EQ(negative->ComputeCameraProfileToEmbed(*none)->Name().Text(), "never");  // nothing better
  Add(Profile("allowed", pepEmbedIfUsed, false));
  EXPECT_EQ(negative->ComputeCameraProfileToEmbed(*none)->Name().Text(), "allowed");
  Add(Profile("from file", pepEmbedNever, true));
  // A profile read from the DNG wins even though its policy is pepEmbedNever.
  EXPECT_EQ(negative->ComputeCameraProfileToEmbed(*none)->Name().Text(), "from file");
}

TEST_F(NegativeColor, NeutralAndWhiteXYExcludeEachOther) {
  negative->SetCameraWhiteXY(D55_xy_coord());
  EXPECT_TRUE(negative->HasCameraWhiteXY());
  negative->SetCameraNeutral(dng_vector_3(0.5, 1, 0.7));
  EXPECT_TRUE(negative->HasCameraNeutral());
  EXPECT_FALSE(negative->HasCameraWhiteXY());
  // Once the neutral has replaced the white xy, AsShotWhiteXY reads x as 0.
  EXPECT_EQ(negative->AsShotWhiteXY().x, 0.0);
  negative->SetCameraWhiteXY(D65_xy_coord());
  EXPECT_FALSE(negative->HasCameraNeutral());
  EXPECT_EQ(negative->AsShotWhiteXY(), D65_xy_coord());
}
