#include "app/main_datafolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "app/class_rendercache.h"
#include "app/main_settings.h"
#include "platform/core/class_errors.h"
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

TEST(DataFolder, ConfigAndCacheFoldersFromTheEnvironment) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* config;
    const char* cache;
  } cases[] = {
      {"/x/conf/", "/home/u", "/x/conf", "/x/conf"},
      {"relative/conf", "/home/u", "/home/u/.config", "/home/u/.cache"},
      {"", "/home/u/", "/home/u/.config", "/home/u/.cache"},
      {nullptr, "/home/u", "/home/u/.config", "/home/u/.cache"},
  };
  for (const auto& c : cases) {
    EnvVar xdg("XDG_CONFIG_HOME", c.xdg), xdgCache("XDG_CACHE_HOME", c.xdg);
    EnvVar home("HOME", c.home);
    EXPECT_EQ(GetIniDataFolder(), c.config) << (c.xdg ? c.xdg : "(unset)");
    EXPECT_EQ(GetCacheBaseFolder(), c.cache) << (c.xdg ? c.xdg : "(unset)");
  }
  // Each from its own variable.
  EnvVar xdg("XDG_CONFIG_HOME", "/a"), xdgCache("XDG_CACHE_HOME", "/b"), home("HOME", "/home/u");
  EXPECT_EQ(GetIniDataFolder(), "/a");
  EXPECT_EQ(GetCacheBaseFolder(), "/b");
}

TEST(DataFolder, StartUpMakesFoldersAndDropsTheOldRejectedFile) {
  const std::string fresh = tavtest::MakeTempDir("data") + "/config";  // not there yet
  const std::string freshCache = tavtest::MakeTempDir("data") + "/deeper/cache";
  DataFolderSetup f = SetUpDataFolder(fresh, freshCache);
  EXPECT_TRUE(f.MainIni && fs::is_directory(freshCache + "/Tavrolin"));
  EXPECT_EQ(f.CacheFolder, freshCache + "/Tavrolin");
  EXPECT_FALSE(fs::exists(fresh + "/Tavrolin/Cache")) << "the cache is no setting";

  const std::string base = tavtest::MakeTempDir("data");
  fs::create_directories(base + "/Tavrolin");
  std::ofstream(base + "/Tavrolin/RejectedCameraString.ini") << "[Rejected]\nCamera=old\n";
  std::ofstream(base + "/Tavrolin/Tavrolin.ini") << "[DNG]\nSize=10\n";
  DataFolderSetup d = SetUpDataFolder(base, base + "/cache");
  EXPECT_EQ(d.DataFolder, base + "/Tavrolin");
  EXPECT_EQ(d.CacheFolder, base + "/cache/Tavrolin");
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
    DataFolderSetup d = SetUpDataFolder(base, dir + "/cache");
    EXPECT_TRUE(d.DataFolder.empty()) << base;
    EXPECT_TRUE(d.CacheFolder.empty()) << base;
    EXPECT_FALSE(d.MainIni) << base;
    EXPECT_FALSE(d.RejectedIni) << base;
  }
  // The data folder exists but the cache cannot be made: settings work, the cache is off.
  fs::create_directories(dir + "/cache");
  std::ofstream(dir + "/cache/Tavrolin") << "a file in the way";
  for (const std::string& cacheBase : {dir + "/cache", std::string(), dir + "/plainfile/cache"}) {
    DataFolderSetup d = SetUpDataFolder(dir + "/conf", cacheBase);
    EXPECT_TRUE(d.MainIni != nullptr) << cacheBase;
    EXPECT_TRUE(d.CacheFolder.empty()) << cacheBase;
  }
}

// A cache folder linked to another disk: the set-up resolves it once, so that renders are
// written there and the housekeeping (size limit, empty files, "Delete cache") cleans the same
// folder. A Cache that is a dangling link or a pipe gives no cache at all.
TEST(DataFolder, LinkedCacheIsResolvedOnceAndCleanedWhereRendersGo) {
  const std::string base = tavtest::MakeTempDir("data");
  const std::string disk = tavtest::MakeTempDir("otherdisk");
  fs::create_directories(base + "/cache");
  fs::create_directory_symlink(disk, base + "/cache/Tavrolin");
  DataFolderSetup d = SetUpDataFolder(base, base + "/cache");
  ASSERT_EQ(d.CacheFolder, fs::canonical(disk).string());
  const std::string render = CacheFileName(d.CacheFolder, "12345678901234567890", "", "", "/p/IMG_1.dng");
  ASSERT_TRUE(WriteCacheFile(render, TBitmap(8, 8)));
  const std::string empty = CacheFileName(d.CacheFolder, "00000000000000000000", "", "", "/p/IMG_2.dng");
  std::ofstream{empty};
  // The folder on the other disk also holds a photo of the user's, older than the renders.
  std::ofstream(disk + "/holiday.jpg") << "the user's photo";
  fs::last_write_time(disk + "/holiday.jpg", fs::file_time_type::clock::now() - std::chrono::hours(24));
  StartupCacheHousekeeping(d.CacheFolder, 2);
  EXPECT_FALSE(fs::exists(empty)) << "empty files are removed";
  EXPECT_TRUE(fs::exists(render));
  DeleteCache(d.CacheFolder, false);
  EXPECT_FALSE(fs::exists(render)) << "Delete cache left renders made with the old settings";
  EXPECT_TRUE(fs::exists(disk + "/holiday.jpg")) << "the user's photo was deleted";
  EXPECT_TRUE(fs::is_symlink(base + "/cache/Tavrolin"));

  for (const char* kind : {"dangling link", "pipe"}) {
    const std::string other = tavtest::MakeTempDir("data");
    fs::create_directories(other + "/cache");
    const std::string cache = other + "/cache/Tavrolin";
    if (std::string(kind) == "pipe")
      ASSERT_EQ(::mkfifo(cache.c_str(), 0600), 0);
    else
      fs::create_directory_symlink(other + "/gone", cache);
    DataFolderSetup e = SetUpDataFolder(other, other + "/cache");
    EXPECT_TRUE(e.MainIni != nullptr) << kind;
    EXPECT_TRUE(e.CacheFolder.empty()) << kind;
  }
}

// The cache of an older version, <config>/Tavrolin/Cache, is taken over once: the folder renamed
// with its renders, a link moved as a link to the same folder (a relative target made absolute),
// and nothing touched when the new place is taken already.
TEST(DataFolder, OldCacheIsTakenOverOnce) {
  enum Old { NoOld, Folder, AbsoluteLink, RelativeLink };
  const struct {
    const char* name;
    Old old;
    bool newThere;
    OldCacheMove move;
  } rows[] = {
      {"none", NoOld, false, OldCacheMove::None},
      {"old folder", Folder, false, OldCacheMove::Moved},
      {"old link", AbsoluteLink, false, OldCacheMove::LinkMoved},
      {"old relative link", RelativeLink, false, OldCacheMove::LinkMoved},
      {"both present", Folder, true, OldCacheMove::NewExists},
      {"new only", NoOld, true, OldCacheMove::None},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string root = tavtest::MakeTempDir("oldcache");
    const std::string config = root + "/config", cacheBase = root + "/cache", disk = root + "/disk";
    const std::string oldCache = config + "/Tavrolin/Cache", newCache = cacheBase + "/Tavrolin";
    fs::create_directories(config + "/Tavrolin");
    fs::create_directories(disk);
    const std::string render = "0123456789abcdef0123-IMG_1.png";
    if (r.old == Folder) {
      fs::create_directory(oldCache);
      std::ofstream(oldCache + "/" + render) << "old render";
    } else if (r.old != NoOld) {
      std::ofstream(disk + "/" + render) << "old render";
      fs::create_directory_symlink(r.old == AbsoluteLink ? disk : std::string("../../disk"), oldCache);
    }
    if (r.newThere) {
      fs::create_directories(newCache);
      std::ofstream(newCache + "/new.png") << "new render";
    }
    DataFolderSetup d = SetUpDataFolder(config, cacheBase);
    ASSERT_FALSE(d.CacheFolder.empty());
    EXPECT_EQ(d.CacheFolder, fs::canonical(newCache).string());
    const bool moved = r.move == OldCacheMove::Moved || r.move == OldCacheMove::LinkMoved;
    EXPECT_EQ(fs::exists(d.CacheFolder + "/" + render), moved);
    EXPECT_EQ(fs::exists(fs::symlink_status(oldCache)), r.old != NoOld && !moved);
    if (r.old == AbsoluteLink || r.old == RelativeLink) {
      EXPECT_TRUE(fs::is_symlink(newCache));
      EXPECT_EQ(fs::read_symlink(newCache).string().front(), '/');
      EXPECT_EQ(d.CacheFolder, fs::canonical(disk).string()) << "renders go on to the linked folder";
    }
    if (r.newThere) {
      EXPECT_TRUE(fs::exists(newCache + "/new.png"));
    }
    if (r.old == Folder && r.newThere) {
      EXPECT_TRUE(fs::exists(oldCache + "/" + render)) << "left as it was";
    }
    // Once: a second start finds nothing more to move.
    EXPECT_EQ(MoveOldCache(oldCache, newCache), moved || r.old == NoOld ? OldCacheMove::None : r.move);
  }
}

// Across file systems the old cache stays where it is and a new one begins (a rename cannot
// carry it, and copying gigabytes at start-up is not worth it).
TEST(DataFolder, OldCacheOnAnotherFileSystemStays) {
  const std::string root = tavtest::MakeTempDir("oldcache");
  struct stat here {}, shm {};
  if (::stat(root.c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev ||
      ::access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no second writable file system (/dev/shm) beside " << root;
  std::string other = "/dev/shm/tavrolin-oldcache-XXXXXX";
  ASSERT_NE(::mkdtemp(other.data()), nullptr);
  const std::string config = root + "/config", oldCache = config + "/Tavrolin/Cache";
  fs::create_directories(oldCache);
  std::ofstream(oldCache + "/render.png") << "old render";
  DataFolderSetup d = SetUpDataFolder(config, other);
  EXPECT_EQ(d.CacheFolder, other + "/Tavrolin");
  EXPECT_TRUE(fs::is_directory(d.CacheFolder));
  EXPECT_TRUE(fs::exists(oldCache + "/render.png"));
  EXPECT_EQ(MoveOldCache(oldCache, other + "/elsewhere"), OldCacheMove::OtherFileSystem);
  fs::remove_all(other);
}

// A Tavrolin.ini that is a named pipe reads as defaults and is refused at once when written
// ("Unable to write to ..."), where the lock's open used to wait for a writer for good.
TEST(DataFolder, PipeAsSettingsFileIsRefusedNotWaitedOn) {
  const std::string base = tavtest::MakeTempDir("data");
  fs::create_directories(base + "/Tavrolin");
  const std::string pipe = base + "/Tavrolin/Tavrolin.ini";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  DataFolderSetup d = SetUpDataFolder(base, "");
  ASSERT_TRUE(d.MainIni);
  TavrolinSettings s;
  SettingsControls c;
  ReadIni(*d.MainIni, s, c);
  EXPECT_EQ(s.Size, 5);
  auto write = std::async(std::launch::async, [&] {
    try {
      WriteTavrolinIni(*d.MainIni, s, c);
    } catch (const EIniFileException& e) {
      return std::string(e.what());
    }
    return std::string("written");
  });
  if (write.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    // Let the blocked open go, so the test can end.
    const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    ADD_FAILURE() << "the write waits on the pipe";
    write.wait();
    if (fd >= 0) ::close(fd);
    return;
  }
  EXPECT_EQ(write.get(), "Unable to write to " + pipe);
  struct stat st {};
  ASSERT_EQ(::lstat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Temporaries that a killed write left beside the ini files go at the next start: only files of
// the writer's own pattern, regular, and not written within the last minute. Names a user gives
// a copy by hand stay, whatever their age.
TEST(DataFolder, StartRemovesStaleWriteTemporariesOnly) {
  const std::string base = tavtest::MakeTempDir("data");
  const std::string dir = base + "/Tavrolin/";
  fs::create_directories(dir);
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
  const struct {
    const char* name;
    bool stale;
    bool goes;
  } rows[] = {
      {".Tavrolin.ini.a1B2c3.tavtmp", true, true},
      {".RejectedCameraString.ini.Zz9yY8.tavtmp", true, true},
      {".Tavrolin.ini.Fresh1.tavtmp", false, false},  // a write of another copy, under way
      {"Tavrolin.ini.backup", true, false},           // the user's own copies
      {"Tavrolin.ini.a1B2c3", true, false},
      {"RejectedCameraString.ini.Zz9yY8", true, false},
      {"Tavrolin.ini.keep", true, false},
      {".Tavrolin.ini.a1B2c3d.tavtmp", true, false},  // one letter too many
      {".Tavrolin.ini.a-B2c3.tavtmp", true, false},   // not letters and digits
      {".Tavrolin.ini.a1B2c3.tavtmpx", true, false},
      {"Tavrolin.ini.a1B2c3.tavtmp", true, false},    // not hidden
      {".Other.ini.a1B2c3.tavtmp", true, false},
  };
  for (const auto& r : rows) {
    std::ofstream(dir + r.name) << "[Zoom]\nSty";
    if (r.stale) fs::last_write_time(dir + r.name, old);
  }
  fs::create_directory(dir + ".Tavrolin.ini.Fold3r.tavtmp");
  fs::create_symlink(dir + "Tavrolin.ini.keep", dir + ".Tavrolin.ini.L1nk00.tavtmp");
  SetUpDataFolder(base, "");
  for (const auto& r : rows) EXPECT_EQ(fs::exists(dir + r.name), !r.goes) << r.name;
  EXPECT_TRUE(fs::is_directory(dir + ".Tavrolin.ini.Fold3r.tavtmp"));
  EXPECT_TRUE(fs::is_symlink(dir + ".Tavrolin.ini.L1nk00.tavtmp"));
}
