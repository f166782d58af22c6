// The negative's camera profiles: built from the parsed profile tags, chosen by name.
#include "sdk/base/dng_errors.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/tiff/dng_shared.h"

const std::vector<std::unique_ptr<dng_camera_profile>>& dng_negative::Profiles() const {
  std::lock_guard<std::mutex> lock(fCameraProfilesMutex);
  // Profile tags given since the last use become profiles now (once the channel count is
  // known); those that do not fit the camera's channels are left out.
  const uint32 channels = ColorChannels();
  if (channels < 2 || channels > kMaxColorPlanes) return fCameraProfiles;
  for (; fProfileInfoUsed < fProfileInfo.size(); fProfileInfoUsed++) {
    const dng_camera_profile_info& info = fProfileInfo[fProfileInfoUsed];
    if (info.fColorMatrix1.IsEmpty()) continue;
    auto profile = std::make_unique<dng_camera_profile>();
    if (profile->SetFromInfo(info, channels)) fCameraProfiles.push_back(std::move(profile));
  }
  return fCameraProfiles;
}

void dng_negative::ClearProfiles() {
  std::lock_guard<std::mutex> lock(fCameraProfilesMutex);
  fCameraProfiles.clear();
  fProfileInfoUsed = fProfileInfo.size();
}

void dng_negative::AddProfile(AutoPtr<dng_camera_profile>& profile) {
  if (!profile) return;
  Profiles();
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
  const auto& profiles = Profiles();
  if (index >= profiles.size()) ThrowProgramError("profile index");
  return *profiles[index];
}

const dng_camera_profile* dng_negative::ProfileByID(const dng_camera_profile_id& id, bool useDefaultIfNoMatch) const {
  const auto& profiles = Profiles();
  if (profiles.empty()) return nullptr;
  if (id.IsEmpty()) return profiles.front().get();
  for (const auto& p : profiles)
    if (p->Name() == id.Name()) return p.get();
  return useDefaultIfNoMatch ? profiles.front().get() : nullptr;
}

const dng_camera_profile* dng_negative::ComputeCameraProfileToEmbed(const dng_metadata& /*metadata*/) const {
  const auto& profiles = Profiles();
  if (profiles.empty()) return nullptr;
  for (const auto& p : profiles)
    if (p->WasReadFromDNG()) return p.get();
  for (const auto& p : profiles)
    if (p->IsLegalToEmbed()) return p.get();
  return profiles.front().get();
}

real64 dng_negative::TotalBaselineExposure(const dng_camera_profile_id& id) const {
  const dng_camera_profile* profile = ProfileByID(id);
  return profile ? BaselineExposure() + profile->BaselineExposureOffset() : TotalBaselineExposure();
}
