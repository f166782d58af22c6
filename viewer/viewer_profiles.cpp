// The viewer's monitor profile list: the installed monitor profiles, the display's own profile
// marked as the default, and the destination of the colour transforms.
#include <algorithm>

#include "platform/gui/colour_system.h"
#include "platform/gui/monitor_profiles.h"
#include "viewer/viewer.h"

namespace {
bool HasProfileExtension(const std::string& name) {
  if (name.size() < 3) return false;
  const std::string ext = name.substr(name.size() - 3);
  return ext == "icc" || ext == "icm" || ext == "ICM" || ext == "ICC";
}

// The strip converts with one of these two intents, whichever the settings choose.
bool ConvertibleTo(const tav::colour::ProfileHandle& profile) {
  using tav::colour::Intent;
  return tav::colour::CanTransformTo(Intent::Perceptual, profile) &&
         tav::colour::CanTransformTo(Intent::RelativeColorimetric, profile);
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

void TFViewer::BuildMonitorProfileList() {
  fProofing = std::make_unique<Proofing>();
  const std::vector<tav::colour::InstalledProfile> installed = tav::colour::EnumColorProfiles();
  std::vector<std::string> paths;
  paths.reserve(installed.size());
  for (const auto& p : installed) paths.push_back(p.path);
  BuildProfileList(paths, tav::colour::DisplayProfilePath(installed));
}

void TFViewer::BuildProfileList(const std::vector<std::string>& paths, const std::string& displayProfilePath) {
  fProfiles.clear();
  fDefaultProfile = nullptr;
  fDefaultIndex = -1;
  if (!fProofing) fProofing = std::make_unique<Proofing>();
  fProofing->DestinationProfile = nullptr;
  fDisplayProfilePath = displayProfilePath;
  for (const std::string& path : paths) {
    const std::string name = FileNameOf(path);
    if (!HasProfileExtension(name)) continue;
    auto profile = std::make_unique<ICCProfile>();
    profile->SetName(name);
    profile->LoadFromFile(path);
    // A file the strip cannot convert to counts as not a monitor profile, like an unreadable one
    // (no device class). Names are unique only after that test: a broken user copy must not
    // hide a valid system one.
    if (profile->DeviceClass() != ICCProfile::kMonitorClass || !ConvertibleTo(profile->Handle())) continue;
    const auto sameName = [&](const MonitorProfileEntry& e) { return e.Profile->Name() == name; };
    if (std::any_of(fProfiles.begin(), fProfiles.end(), sameName)) continue;
    MonitorProfileEntry entry{name, std::move(profile)};
    if (!displayProfilePath.empty() && path == displayProfilePath) {
      entry.Text = name + " [default profile] ";
      fDefaultProfile = entry.Profile.get();
      fDefaultIndex = static_cast<int>(fProfiles.size());
      fProofing->DestinationProfile = fDefaultProfile;
    }
    fProfiles.push_back(std::move(entry));
  }
}

void TFViewer::SetDefaultWindowsProfile() {
  if (fDefaultProfile) fProofing->DestinationProfile = fDefaultProfile;
}

void TFViewer::SetSelectedProfile(const std::string& profileName) {
  for (const MonitorProfileEntry& e : fProfiles)
    if (e.Profile->Name() == profileName) fProofing->DestinationProfile = e.Profile.get();
}
