// The viewer's monitor profile list: which files are listed, the display's profile as default,
// and the choice of the colour transforms' destination.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "metadata/class_proofing.h"
#include "tests/common/testdata.h"
#include "viewer/viewer.h"

namespace fs = std::filesystem;

namespace {
const char* kMonitor = "icc/srgb-colord.icc";
const char* kPrinter = "icc/japancolor2001coated-cmyk-output.icc";
const char* kAdobe = "icc/adobergb1998-colord.icc";

std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A tag: its signature and its data.
using Tag = std::pair<std::string, std::string>;

// A white point tag (XYZ type, D50).
Tag WhitePointTag() { return {"wtpt", "XYZ " + std::string(4, '\0') + Be32(0xF6D6) + Be32(0x10000) + Be32(0xD32D)}; }

// A monitor profile's header (RGB, XYZ connection space) followed by a tag table from size 132
// on; size 128 gives the header alone, without even a tag count.
std::string MonitorHeader(uint32_t size, const std::vector<Tag>& tags = {}) {
  std::string table, data;
  uint32_t at = 132 + 12 * static_cast<uint32_t>(tags.size());
  for (const Tag& t : tags) {
    table += t.first + Be32(at) + Be32(static_cast<uint32_t>(t.second.size()));
    data += t.second;
    at += static_cast<uint32_t>(t.second.size());
  }
  if (size >= 132) size = at;
  std::string h = Be32(size) + std::string(124, '\0');
  h.replace(12, 4, "mntr");
  h.replace(16, 4, "RGB ");
  h.replace(20, 4, "XYZ ");
  h.replace(36, 4, "acsp");
  if (size >= 132) h += Be32(static_cast<uint32_t>(tags.size())) + table + data;
  return h;
}

// A colour folder holding panel.icm (monitor, in the colord/ subfolder as packages install
// it), printer.icc (output), readme.txt, panel.Icm (monitor, unlisted by its extension),
// broken.icc (not a profile), header.icc (a monitor header the colour system cannot open) and
// tagless.icc (a monitor header and an empty tag table, which opens but takes no transform).
std::string ColourFolder() {
  const std::string dir = tavtest::MakeTempDir("profiles") + "/icc";
  fs::create_directories(dir + "/colord");
  fs::copy_file(tavtest::TestDataPath(kMonitor), dir + "/colord/panel.icm");
  fs::copy_file(tavtest::TestDataPath(kMonitor), dir + "/panel.Icm");
  fs::copy_file(tavtest::TestDataPath(kPrinter), dir + "/printer.icc");
  std::ofstream(dir + "/readme.txt") << "not a profile";
  std::ofstream(dir + "/broken.icc") << "acsp";
  std::ofstream(dir + "/header.icc", std::ios::binary) << MonitorHeader(128);
  std::ofstream(dir + "/tagless.icc", std::ios::binary) << MonitorHeader(132);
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
  for (const char* n :
       {"broken.icc", "header.icc", "tagless.icc", "panel.Icm", "colord/panel.icm", "printer.icc", "readme.txt"})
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

// Broken user copies of valid system profiles, each under the system copy's name: every one
// counts as not a monitor profile, so the system copy is listed under that name and chosen by it,
// and converts.
TEST(MonitorProfiles, ABrokenUserCopyHidesNoValidNamesake) {
  TAV_REQUIRE_SAMPLE(kMonitor);
  TAV_REQUIRE_SAMPLE(kAdobe);
  const std::string root = tavtest::MakeTempDir("profiles-dup");
  const std::string user = root + "/user/icc", system = root + "/system/color/icc/colord";
  fs::create_directories(user);
  fs::create_directories(system);
  const struct {
    const char* name;
    std::string bytes;  // the user's copy
  } broken[] = {
      {"dup.icc", MonitorHeader(128)},                   // no tag count: the colour system refuses it
      {"short.icc", "acspmntr"},                         // shorter than a header
      {"AdobeRGB1998.icc", MonitorHeader(132)},          // no tags: opens, but nothing converts to it
      {"whitepoint.icc", MonitorHeader(132, {WhitePointTag()})},  // a white point, no colourants
  };
  for (const auto& b : broken) {
    std::ofstream(user + "/" + b.name, std::ios::binary) << b.bytes;
    fs::copy_file(tavtest::TestDataPath(std::string(b.name) == "AdobeRGB1998.icc" ? kAdobe : kMonitor),
                  system + "/" + b.name);
  }
  fs::copy_file(tavtest::TestDataPath(kMonitor), root + "/system/color/icc/short.icc");
  // The valid system copies are listed, each name once: the folder's own file before its
  // subfolder's, a folder's files by name.
  using Listed = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(ListedFrom(root + "/user", root + "/system"),
            (Listed{{"short.icc", root + "/system/color/icc/short.icc"},
                    {"AdobeRGB1998.icc", system + "/AdobeRGB1998.icc"},
                    {"dup.icc", system + "/dup.icc"},
                    {"whitepoint.icc", system + "/whitepoint.icc"}}));

  // The saved name chooses the system copy, and the strip's transforms toward it exist.
  setenv("XDG_DATA_HOME", (root + "/user").c_str(), 1);
  setenv("XDG_DATA_DIRS", (root + "/system").c_str(), 1);
  TFViewer v(nullptr);
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_DATA_DIRS");
  v.SetSelectedProfile("AdobeRGB1998.icc");
  const ICCProfile* chosen = v.ColourTransforms().DestinationProfile;
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->Path(), system + "/AdobeRGB1998.icc");
  Proofing p;
  p.CreateSingleColorTransform(chosen);
  for (uint32_t type : {Proofing::kPerceptual, Proofing::kRelativeColorimetric})
    EXPECT_NE(p.GetColorTransformHandle(type, true), nullptr) << type;
}
