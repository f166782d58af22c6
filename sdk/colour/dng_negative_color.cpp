// The negative's camera profiles: built from the parsed profile tags, chosen by name.
#include "sdk/base/dng_errors.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/tiff/dng_shared.h"

const std::vector<std::unique_ptr<dng_camera_profile>>& dng_negative::Profiles() const {
  std::lock_guard<std::mutex> lock(fCameraProfilesMutex);
  if (!fCameraProfilesBuilt) {
    fCameraProfilesBuilt = true;
    const uint32 channels = ColorChannels();
    // Profiles that do not fit the camera's channels are left out; one channel needs none.
    if (channels >= 2 && channels <= kMaxColorPlanes) {
      std::vector<std::unique_ptr<dng_camera_profile>> built;
      for (const dng_camera_profile_info& info : fProfileInfo) {
        if (info.fColorMatrix1.IsEmpty()) continue;
        auto profile = std::make_unique<dng_camera_profile>();
        if (profile->SetFromInfo(info, channels)) built.push_back(std::move(profile));
      }
      // Parsed profiles come before any added earlier.
      for (auto& p : fCameraProfiles) built.push_back(std::move(p));
      fCameraProfiles = std::move(built);
    }
  }
  return fCameraProfiles;
}

void dng_negative::ClearProfiles() {
  std::lock_guard<std::mutex> lock(fCameraProfilesMutex);
  fCameraProfiles.clear();
  fCameraProfilesBuilt = true;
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
