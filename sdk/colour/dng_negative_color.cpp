// The negative's colour members: white, calibration and camera profiles.
#include <cmath>

#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_point.h"  // dng_shared.h uses it
#include "sdk/negative/dng_negative.h"
#include "sdk/tiff/dng_shared.h"

namespace {

bool AllPositive(const dng_vector& v) {
  for (uint32 i = 0; i < v.Count(); i++)
    if (!(v[i] > 0.0) || !std::isfinite(v[i])) return false;
  return v.NotEmpty();
}

}  // namespace

void dng_negative::SetCameraNeutral(const dng_vector& neutral) {
  fCameraNeutral = neutral;
  fCameraWhiteXY.Clear();
}

void dng_negative::SetCameraWhiteXY(const dng_xy_coord& white) {
  fCameraWhiteXY = white;
  fCameraNeutral.Clear();
}

void dng_negative::ReadColorInfo(const dng_shared& shared) {
  const uint32 channels = ColorChannels();
  fAnalogBalance.Clear();
  fCameraCalibration1.Clear();
  fCameraCalibration2.Clear();
  fCameraNeutral.Clear();
  fCameraWhiteXY.Clear();
  fCameraProfiles.clear();
  if (channels < 1 || channels > kMaxColorPlanes) return;

  if (shared.fAnalogBalance.Count() == channels && AllPositive(shared.fAnalogBalance))
    fAnalogBalance = shared.fAnalogBalance;
  auto square = [channels](const dng_matrix& m) { return m.Rows() == channels && m.Cols() == channels; };
  if (square(shared.fCameraCalibration1)) fCameraCalibration1 = shared.fCameraCalibration1;
  if (square(shared.fCameraCalibration2)) fCameraCalibration2 = shared.fCameraCalibration2;
  fCameraCalibrationSignature = shared.fCameraCalibrationSignature;

  if (shared.fAsShotNeutral.Count() == channels && AllPositive(shared.fAsShotNeutral)) {
    SetCameraNeutral(shared.fAsShotNeutral);
  } else if (shared.fAsShotWhiteX.IsValid() && shared.fAsShotWhiteY.IsValid()) {
    const dng_xy_coord xy(shared.fAsShotWhiteX.As_real64(), shared.fAsShotWhiteY.As_real64());
    if (xy.IsValid() && xy.x + xy.y < 1.0) SetCameraWhiteXY(xy);
  }

  if (channels < 2) return;
  auto add = [&](const dng_camera_profile_info& info) {
    if (info.fColorMatrix1.IsEmpty()) return;
    AutoPtr<dng_camera_profile> profile(new dng_camera_profile);
    if (profile->SetFromInfo(info, channels)) AddProfile(profile);
  };
  add(shared.fCameraProfile);
  for (const dng_camera_profile_info& info : shared.fExtraCameraProfileInfo) add(info);
}

void dng_negative::AddProfile(AutoPtr<dng_camera_profile>& profile) {
  if (!profile) return;
  // A later profile of the same name replaces the earlier one; unnamed ones are all kept.
  if (profile->Name().NotEmpty())
    for (auto& p : fCameraProfiles)
      if (p->Name() == profile->Name()) {
        p.reset(profile.Release());
        return;
      }
  fCameraProfiles.emplace_back(profile.Release());
}

const dng_camera_profile& dng_negative::ProfileByIndex(uint32 index) const {
  if (index >= fCameraProfiles.size()) ThrowProgramError("profile index");
  return *fCameraProfiles[index];
}

const dng_camera_profile* dng_negative::ProfileByID(const dng_camera_profile_id& id, bool useDefaultIfNoMatch) const {
  if (fCameraProfiles.empty()) return nullptr;
  if (id.IsEmpty()) return fCameraProfiles.front().get();
  for (const auto& p : fCameraProfiles)
    if (p->Name() == id.Name()) return p.get();
  return useDefaultIfNoMatch ? fCameraProfiles.front().get() : nullptr;
}

const dng_camera_profile* dng_negative::ComputeCameraProfileToEmbed(const dng_metadata& /*metadata*/) const {
  if (fCameraProfiles.empty()) return nullptr;
  for (const auto& p : fCameraProfiles)
    if (p->WasReadFromDNG()) return p.get();
  for (const auto& p : fCameraProfiles)
    if (p->IsLegalToEmbed()) return p.get();
  return fCameraProfiles.front().get();
}

real64 dng_negative::TotalBaselineExposure(const dng_camera_profile_id& id) const {
  const dng_camera_profile* profile = ProfileByID(id);
  return profile ? BaselineExposure() + profile->BaselineExposureOffset() : TotalBaselineExposure();
}
