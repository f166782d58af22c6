#include "app/main_datafolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "tests/common/testdata.h"

namespace fs = std::filesystem;

namespace {
// Sets or clears an environment variable for the scope, then restores it.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : fName(name) {
    if (const char* old = std::getenv(name)) fOld = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvVar() {
    if (fOld)
      setenv(fName, fOld->c_str(), 1);
    else
      unsetenv(fName);
  }

 private:
  const char* fName;
  std::optional<std::string> fOld;
};
}  // namespace

TEST(DataFolder, ConfigFolderFromTheEnvironment) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/x/conf/", "/home/u", "/x/conf"},
      {"relative/conf", "/home/u", "/home/u/.config"},
      {"", "/home/u/", "/home/u/.config"},
      {nullptr, "/home/u", "/home/u/.config"},
  };
  for (const auto& c : cases) {
    EnvVar xdg("XDG_CONFIG_HOME", c.xdg);
    EnvVar home("HOME", c.home);
    EXPECT_EQ(GetIniDataFolder(), c.expected) << (c.xdg ? c.xdg : "(unset)");
  }
}

TEST(DataFolder, StartUpMakesFoldersAndDropsTheOldRejectedFile) {
  const std::string fresh = tavtest::MakeTempDir("data") + "/config";  // not there yet
  DataFolderSetup f = SetUpDataFolder(fresh);
  EXPECT_TRUE(f.MainIni && fs::is_directory(fresh + "/Tavrolin/Cache"));

  const std::string base = tavtest::MakeTempDir("data");
  fs::create_directories(base + "/Tavrolin");
  std::ofstream(base + "/Tavrolin/RejectedCameraString.ini") << "[Rejected]\nCamera=old\n";
  std::ofstream(base + "/Tavrolin/Tavrolin.ini") << "[DNG]\nSize=10\n";
  DataFolderSetup d = SetUpDataFolder(base);
  EXPECT_EQ(d.DataFolder, base + "/Tavrolin");
  EXPECT_EQ(d.CacheFolder, base + "/Tavrolin/Cache");
  EXPECT_TRUE(fs::is_directory(d.CacheFolder));
  ASSERT_TRUE(d.MainIni && d.RejectedIni);
  EXPECT_EQ(d.MainIni->ReadInteger("DNG", "Size", 0), 10);
  EXPECT_FALSE(fs::exists(base + "/Tavrolin/RejectedCameraString.ini"));
  EXPECT_EQ(d.RejectedIni->ReadString("Rejected", "Camera", "none"), "none");
}

TEST(DataFolder, NoFolderMeansNoIniAndNoCache) {
  const std::string dir = tavtest::MakeTempDir("data");
  std::ofstream(dir + "/plainfile") << "x";
  for (const std::string& base : {std::string(), dir + "/plainfile", dir + "/plainfile/below"}) {
    DataFolderSetup d = SetUpDataFolder(base);
    EXPECT_TRUE(d.DataFolder.empty()) << base;
    EXPECT_TRUE(d.CacheFolder.empty()) << base;
    EXPECT_FALSE(d.MainIni) << base;
    EXPECT_FALSE(d.RejectedIni) << base;
  }
  // The data folder exists but Cache cannot be made: settings work, the cache is off.
  fs::create_directories(dir + "/conf/Tavrolin");
  std::ofstream(dir + "/conf/Tavrolin/Cache") << "a file in the way";
  DataFolderSetup d = SetUpDataFolder(dir + "/conf");
  EXPECT_TRUE(d.MainIni != nullptr);
  EXPECT_TRUE(d.CacheFolder.empty());
}
