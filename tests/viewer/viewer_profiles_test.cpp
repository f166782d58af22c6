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

// A colour folder holding panel.icm (monitor), printer.icc (output), readme.txt, panel.Icm
// (monitor, unlisted by its extension) and broken.icc (not a profile).
std::string ColourFolder() {
  const std::string dir = tavtest::MakeTempDir("profiles") + "/icc";
  fs::create_directories(dir);
  fs::copy_file(tavtest::TestDataPath(kMonitor), dir + "/panel.icm");
  fs::copy_file(tavtest::TestDataPath(kMonitor), dir + "/panel.Icm");
  fs::copy_file(tavtest::TestDataPath(kPrinter), dir + "/printer.icc");
  std::ofstream(dir + "/readme.txt") << "not a profile";
  std::ofstream(dir + "/broken.icc") << "acsp";
  return dir;
}

std::vector<std::string> Paths(const std::string& dir) {
  std::vector<std::string> paths;
  for (const char* n : {"broken.icc", "panel.Icm", "panel.icm", "printer.icc", "readme.txt"}) paths.push_back(dir + "/" + n);
  return paths;
}
}  // namespace

TEST(MonitorProfiles, OnlyMonitorProfilesWithTheFourExtensionsAreListed) {
  TAV_REQUIRE_SAMPLE(kMonitor);
  TAV_REQUIRE_SAMPLE(kPrinter);
  const std::string dir = ColourFolder();
  // Through the freedesktop colour folders: the user's data folder only.
  const std::string base = fs::path(dir).parent_path().string();
  setenv("XDG_DATA_HOME", base.c_str(), 1);
  setenv("XDG_DATA_DIRS", (base + "/none").c_str(), 1);
  TFViewer v(nullptr);
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_DATA_DIRS");
  ASSERT_EQ(v.Profiles().size(), 1u);
  EXPECT_EQ(v.Profiles()[0].Text, "panel.icm");
  EXPECT_EQ(v.Profiles()[0].Profile->Name(), "panel.icm");
}

TEST(MonitorProfiles, DisplayProfileIsTheDefaultAndSelectionIsByBareName) {
  TAV_REQUIRE_SAMPLE(kMonitor);
  TAV_REQUIRE_SAMPLE(kPrinter);
  const std::string dir = ColourFolder();
  TFViewer v(nullptr);
  v.BuildProfileList(Paths(dir), dir + "/panel.icm");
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
