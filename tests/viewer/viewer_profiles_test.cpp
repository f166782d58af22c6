// The viewer's monitor profile list: which files are listed, the display's profile as default,
// and the choice of the colour transforms' destination.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/common/testdata.h"
#include "viewer/viewer.h"

namespace fs = std::filesystem;

namespace {
const char* kMonitor = "icc/srgb-colord.icc";
const char* kPrinter = "icc/japancolor2001coated-cmyk-output.icc";

// A monitor profile's 128-byte header alone: the header reads as a monitor profile, but the
// colour system cannot open it (no tag table).
void WriteHeaderOnly(const std::string& path) {
  std::string h(128, '\0');
  h[3] = '\x80';  // size 128, big-endian
  h.replace(12, 4, "mntr");
  h.replace(16, 4, "RGB ");
  h.replace(20, 4, "XYZ ");
  h.replace(36, 4, "acsp");
  std::ofstream(path, std::ios::binary) << h;
}

// A colour folder holding panel.icm (monitor, in the colord/ subfolder as packages install
// it), printer.icc (output), readme.txt, panel.Icm (monitor, unlisted by its extension),
// broken.icc (not a profile) and header.icc (a monitor header the colour system cannot open).
std::string ColourFolder() {
  const std::string dir = tavtest::MakeTempDir("profiles") + "/icc";
  fs::create_directories(dir + "/colord");
  fs::copy_file(tavtest::TestDataPath(kMonitor), dir + "/colord/panel.icm");
  fs::copy_file(tavtest::TestDataPath(kMonitor), dir + "/panel.Icm");
  fs::copy_file(tavtest::TestDataPath(kPrinter), dir + "/printer.icc");
  std::ofstream(dir + "/readme.txt") << "not a profile";
  std::ofstream(dir + "/broken.icc") << "acsp";
  WriteHeaderOnly(dir + "/header.icc");
  return dir;
}

// The viewer's profile list (text and file of each entry), built through the freedesktop colour
// folders of the given user and system data folders.
std::vector<std::pair<std::string, std::string>> ListedFrom(const std::string& userData, const std::string& systemData) {
  setenv("XDG_DATA_HOME", userData.c_str(), 1);
  setenv("XDG_DATA_DIRS", systemData.c_str(), 1);
  TFViewer v(nullptr);
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_DATA_DIRS");
  std::vector<std::pair<std::string, std::string>> out;
  for (const MonitorProfileEntry& e : v.Profiles()) {
    EXPECT_EQ(e.Profile->Name(), fs::path(e.Profile->Path()).filename().string());
    out.emplace_back(e.Text, e.Profile->Path());
  }
  return out;
}

std::vector<std::string> Paths(const std::string& dir) {
  std::vector<std::string> paths;
  for (const char* n : {"broken.icc", "header.icc", "panel.Icm", "colord/panel.icm", "printer.icc", "readme.txt"})
    paths.push_back(dir + "/" + n);
  return paths;
}
}  // namespace

TEST(MonitorProfiles, OnlyMonitorProfilesWithTheFourExtensionsAreListed) {
  TAV_REQUIRE_SAMPLE(kMonitor);
  TAV_REQUIRE_SAMPLE(kPrinter);
  const std::string dir = ColourFolder();
  // Through the freedesktop colour folders: the user's data folder only.
  const std::string base = fs::path(dir).parent_path().string();
  using Listed = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(ListedFrom(base, base + "/none"), (Listed{{"panel.icm", dir + "/colord/panel.icm"}}));
}

TEST(MonitorProfiles, DisplayProfileIsTheDefaultAndSelectionIsByBareName) {
  TAV_REQUIRE_SAMPLE(kMonitor);
  TAV_REQUIRE_SAMPLE(kPrinter);
  const std::string dir = ColourFolder();
  TFViewer v(nullptr);
  v.BuildProfileList(Paths(dir), dir + "/colord/panel.icm");
  ASSERT_EQ(v.Profiles().size(), 1u);
  EXPECT_EQ(v.Profiles()[0].Text, "panel.icm [default profile] ");
  EXPECT_EQ(v.DefaultIndex(), 0);
  ASSERT_NE(v.DefaultProfile(), nullptr);
  EXPECT_EQ(v.ColourTransforms().DestinationProfile, v.DefaultProfile());

  v.ColourTransforms().DestinationProfile = nullptr;
  v.SetSelectedProfile("panel.icm [default profile] ");
  EXPECT_EQ(v.ColourTransforms().DestinationProfile, nullptr);
  v.SetSelectedProfile("panel.icm");
  EXPECT_EQ(v.ColourTransforms().DestinationProfile, v.Profiles()[0].Profile.get());
  v.ColourTransforms().DestinationProfile = nullptr;
  v.SetDefaultWindowsProfile();
  EXPECT_EQ(v.ColourTransforms().DestinationProfile, v.DefaultProfile());
}

TEST(MonitorProfiles, WithoutDisplayProfileNothingIsDefault) {
  TAV_REQUIRE_SAMPLE(kMonitor);
  TAV_REQUIRE_SAMPLE(kPrinter);
  const std::string dir = ColourFolder();
  TFViewer v(nullptr);
  // A display profile outside the listed folders marks nothing.
  v.BuildProfileList(Paths(dir), "/elsewhere/panel.icm");
  ASSERT_EQ(v.Profiles().size(), 1u);
  EXPECT_EQ(v.Profiles()[0].Text, "panel.icm");
  EXPECT_EQ(v.DefaultIndex(), -1);
  EXPECT_EQ(v.DefaultProfile(), nullptr);
  // Two requests for the missing default leave the destination as it was.
  const ICCProfile* chosen = v.Profiles()[0].Profile.get();
  v.ColourTransforms().DestinationProfile = chosen;
  v.SetDefaultWindowsProfile();
  v.SetDefaultWindowsProfile();
  EXPECT_EQ(v.ColourTransforms().DestinationProfile, chosen);
  v.BuildProfileList({}, "");
  EXPECT_TRUE(v.Profiles().empty());
  EXPECT_EQ(v.ColourTransforms().DestinationProfile, nullptr);
}

TEST(MonitorProfiles, AFileTheColourSystemCannotOpenHidesNoValidNamesake) {
  TAV_REQUIRE_SAMPLE(kMonitor);
  const std::string root = tavtest::MakeTempDir("profiles-dup");
  const std::string user = root + "/user/icc", system = root + "/system/color/icc/colord";
  fs::create_directories(user);
  fs::create_directories(system);
  WriteHeaderOnly(user + "/dup.icc");
  std::ofstream(user + "/short.icc") << "acspmntr";
  fs::copy_file(tavtest::TestDataPath(kMonitor), system + "/dup.icc");
  fs::copy_file(tavtest::TestDataPath(kMonitor), system + "/short.icc");
  fs::copy_file(tavtest::TestDataPath(kMonitor), root + "/system/color/icc/short.icc");
  // The valid system copies are listed, each name once: the folder's own file before its
  // subfolder's.
  using Listed = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(ListedFrom(root + "/user", root + "/system"),
            (Listed{{"short.icc", root + "/system/color/icc/short.icc"}, {"dup.icc", system + "/dup.icc"}}));
}
