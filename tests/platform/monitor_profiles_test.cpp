/*
 * Checks how colour profile folders are found from the XDG data variables and what is listed in
 * them, using temporary trees and variables swapped for each test. For each usable base, user
 * first, ColourDirectories yields whichever of icc and color/icc exist. EnumColorProfiles lists
 * the files beneath them with duplicate names kept, and DisplayProfilePath yields empty when no
 * display profile is found.
 */
#include "platform/gui/monitor_profiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/common/testdata.h"

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // Remembers whether the variable was set and its old value, so the destructor can restore it
  // exactly or unset it.
  ScopedEnv(const char* name, const std::string& value) : fName(name) {
    if (const char* old = std::getenv(name)) fOld = old, fHad = true;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() { fHad ? setenv(fName, fOld.c_str(), 1) : unsetenv(fName); }

 private:
  const char* fName;
  std::string fOld;
  bool fHad = false;
};

// Creates any missing parent folders first, then writes text to the file, replacing it.
void Touch(const std::string& path, const std::string& text = "x") {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

TEST(MonitorProfiles, ColourFoldersUserFirstWithTheirSubfolders) {
  const std::string root = tavtest::MakeTempDir("colourdirs");
  const std::string user = root + "/user", sys1 = root + "/sys1", sys2 = root + "/sys2";
  Touch(user + "/icc/panel.icm");
  Touch(user + "/icc/b.icc");
  Touch(user + "/color/icc/c.icc");
  Touch(sys1 + "/color/icc/panel.icm", "system copy");
  Touch(sys1 + "/color/icc/a.icc");
  // Packages install into subfolders: three levels are searched, a fourth is not.
  Touch(sys1 + "/color/icc/colord/x.icc");
  Touch(sys1 + "/color/icc/colord/1/2/three.icc");
  Touch(sys1 + "/color/icc/colord/1/2/3/four.icc");
  Touch(sys2 + "/icc/readme.txt");
  // A folder whose name ends in .icc is searched into but never listed as a profile.
  fs::create_directories(sys2 + "/icc/subfolder.icc");
  // Linked folders: one inside the tree is searched, one leading out of it is not.
  Touch(root + "/outside/out.icc");
  fs::create_directory_symlink(root + "/outside", sys2 + "/icc/away");
  fs::create_directory_symlink("subfolder.icc", sys2 + "/icc/near");
  Touch(sys2 + "/icc/subfolder.icc/s.icc");
  ScopedEnv home("XDG_DATA_HOME", user);
  // The relative entry and the missing folder are dropped, and the trailing slash on sys2 does not
  // appear in the result.
  ScopedEnv dirs("XDG_DATA_DIRS", sys1 + ":relative/ignored:" + root + "/missing:" + sys2 + "/");

  const std::vector<std::string> expectedDirs = {user + "/icc", user + "/color/icc", sys1 + "/color/icc",
                                                 sys2 + "/icc"};
  EXPECT_EQ(tav::colour::ColourDirectories(), expectedDirs);

  std::vector<std::string> paths;
  for (const auto& p : tav::colour::EnumColorProfiles()) {
    EXPECT_EQ(p.path, p.directory + "/" + p.fileName);
    paths.push_back(p.path);
  }
  // Same names stay: which copy counts is decided after the profile test.
  const std::vector<std::string> expected = {user + "/icc/b.icc",
                                             user + "/icc/panel.icm",
                                             user + "/color/icc/c.icc",
                                             sys1 + "/color/icc/a.icc",
                                             sys1 + "/color/icc/panel.icm",
                                             sys1 + "/color/icc/colord/x.icc",
                                             sys1 + "/color/icc/colord/1/2/three.icc",
                                             sys2 + "/icc/readme.txt",
                                             sys2 + "/icc/near/s.icc",
                                             sys2 + "/icc/subfolder.icc/s.icc"};
  // Within each folder, files come first in name order, then subfolders. readme.txt shows
  // extensions are not filtered, and s.icc appears under both its link and its real path.
  EXPECT_EQ(paths, expected);
}

TEST(MonitorProfiles, DefaultsAndNoDisplayProfile) {
  const std::string root = tavtest::MakeTempDir("colourhome");
  Touch(root + "/.local/share/icc/mine.icc");
  ScopedEnv home("HOME", root);
  // An empty XDG_DATA_HOME falls back to $HOME/.local/share, and the lone data dir has no icc
  // folder, leaving one result.
  ScopedEnv dataHome("XDG_DATA_HOME", "");
  ScopedEnv dirs("XDG_DATA_DIRS", root + "/none");
  const auto dirsFound = tav::colour::ColourDirectories();
  ASSERT_EQ(dirsFound.size(), 1u);
  EXPECT_EQ(dirsFound[0], root + "/.local/share/icc");
  // Off screen and without colord there is no display profile; the call must not hang.
  const auto installed = tav::colour::EnumColorProfiles();
  // Only checked when neither source reports a profile, since a real session may have one.
  if (tav::colour::ColordDisplayProfilePath().empty() && tav::colour::X11DisplayProfileBytes().empty()) {
    EXPECT_EQ(tav::colour::DisplayProfilePath(installed), "");
  }
}

}  // namespace
