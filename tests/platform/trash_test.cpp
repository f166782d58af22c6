#include "platform/core/trash.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/mount.h>
#include <unistd.h>

#include "tests/common/testdata.h"

namespace fs = std::filesystem;

namespace {
std::string Text(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Points the home trash into a temporary folder on the same file system as the test files.
class TrashHome {
 public:
  TrashHome() : fRoot(tavtest::MakeTempDir("trash")) {
    if (const char* old = std::getenv("XDG_DATA_HOME")) fOld = old;
    setenv("XDG_DATA_HOME", (fRoot + "/data").c_str(), 1);
  }
  ~TrashHome() {
    if (fOld.empty())
      unsetenv("XDG_DATA_HOME");
    else
      setenv("XDG_DATA_HOME", fOld.c_str(), 1);
  }
  const std::string& Root() const { return fRoot; }

 private:
  std::string fRoot;
  std::string fOld;
};
}  // namespace

TEST(Trash, MovesTheFileWithItsRecordAndKeepsEveryCopy) {
  TrashHome home;
  const std::string photos = home.Root() + "/photos";
  fs::create_directories(photos);
  std::ofstream(photos + "/a b%.jpg") << "first";
  std::string error;
  ASSERT_TRUE(tav::MoveToTrash(photos + "/a b%.jpg", &error)) << error;
  const std::string trash = home.Root() + "/data/Trash";
  EXPECT_FALSE(fs::exists(photos + "/a b%.jpg"));
  EXPECT_EQ(Text(trash + "/files/a b%.jpg"), "first");
  const std::string info = Text(trash + "/info/a b%.jpg.trashinfo");
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=", 0), 0u);
  EXPECT_NE(info.find("/photos/a%20b%25.jpg\n"), std::string::npos);
  EXPECT_NE(info.find("\nDeletionDate=20"), std::string::npos);

  // The same name again: a second entry, the first one untouched.
  std::ofstream(photos + "/a b%.jpg") << "second";
  ASSERT_TRUE(tav::MoveToTrash(photos + "/a b%.jpg", &error)) << error;
  EXPECT_EQ(Text(trash + "/files/a b%.jpg"), "first");
  EXPECT_EQ(Text(trash + "/files/a b%.2.jpg"), "second");
  EXPECT_TRUE(fs::exists(trash + "/info/a b%.2.jpg.trashinfo"));
}

TEST(Trash, RefusesWhatIsNoFile) {
  TrashHome home;
  const std::string dir = home.Root() + "/photos";
  fs::create_directories(dir + "/folder.jpg");
  std::string error;
  EXPECT_FALSE(tav::MoveToTrash(dir + "/folder.jpg", &error));
  EXPECT_TRUE(fs::is_directory(dir + "/folder.jpg"));
  EXPECT_FALSE(tav::MoveToTrash(dir + "/missing.jpg", &error));
  EXPECT_FALSE(tav::MoveToTrash(home.Root() + "/nofolder/x.jpg", &error));
  EXPECT_FALSE(error.empty());
}

TEST(Trash, FolderChoiceFollowsTheHomeMountAndTheSharedTrash) {
  using tav::SharedTrashState;
  const struct {
    bool homeHere;
    const char* top;
    SharedTrashState shared;
    std::vector<std::string> folders;
  } rows[] = {
      {true, "/media/disk", SharedTrashState::Usable, {"/home/u/.local/share/Trash"}},
      {false, "/media/disk", SharedTrashState::Absent, {"/media/disk/.Trash-1000"}},
      {false, "/media/disk", SharedTrashState::Usable, {"/media/disk/.Trash/1000", "/media/disk/.Trash-1000"}},
      {false, "/media/disk", SharedTrashState::Refused, {"/media/disk/.Trash-1000"}},
      {false, "/", SharedTrashState::Usable, {"/.Trash/1000", "/.Trash-1000"}},
  };
  for (const auto& r : rows)
    EXPECT_EQ(tav::TrashFolderChoice("/home/u/.local/share/Trash", r.homeHere, r.top, r.shared, 1000), r.folders)
        << r.top << " " << static_cast<int>(r.shared);
  // Without a home trash every mount uses its own.
  EXPECT_EQ(tav::TrashFolderChoice("", true, "/data", SharedTrashState::Absent, 7),
            std::vector<std::string>{"/data/.Trash-7"});
}

// Names of 246 to 255 bytes: the record's name (entry + ".trashinfo") must stay within 255
// bytes, so the entry is cut, at a character's start, keeping the extension and the number.
TEST(Trash, LongNamesGetAShorterEntryName) {
  const std::string e3 = "\xC3\xA9";  // é, two bytes
  const struct {
    std::string base;
    int n;
    std::string entry;
  } rows[] = {
      {std::string(241, 'a') + ".jpg", 1, std::string(241, 'a') + ".jpg"},  // 245: fits as it is
      {std::string(242, 'a') + ".jpg", 1, std::string(241, 'a') + ".jpg"},  // 246
      {std::string(251, 'a') + ".jpg", 1, std::string(241, 'a') + ".jpg"},  // 255
      {std::string(251, 'a') + ".jpg", 2, std::string(239, 'a') + ".2.jpg"},
      {std::string(255, 'a'), 1, std::string(245, 'a')},  // no extension
      {std::string(240, 'a') + e3 + "b.jpg", 1, std::string(240, 'a') + ".jpg"},  // é not split
      {std::string(200, 'a') + "." + std::string(54, 'x'), 1, (std::string(200, 'a') + "." + std::string(54, 'x')).substr(0, 245)},
      {"a b%.jpg", 3, "a b%.3.jpg"},
  };
  for (const auto& r : rows) {
    const std::string entry = tav::TrashEntryName(r.base, r.n);
    EXPECT_EQ(entry, r.entry) << r.base.size() << " bytes, n " << r.n;
    EXPECT_LE(entry.size() + std::strlen(".trashinfo"), 255u);
  }
  EXPECT_EQ(tav::TrashInfoPath("/media/disk/photos/p.jpg", "/media/disk"), "photos/p.jpg");
  EXPECT_EQ(tav::TrashInfoPath("/photos/p.jpg", "/"), "photos/p.jpg");
  EXPECT_EQ(tav::TrashInfoPath("/home/u/p.jpg", ""), "/home/u/p.jpg");

  // Two 255-byte names that share their start both reach the trash, each with its whole path.
  TrashHome home;
  const std::string photos = home.Root() + "/photos";
  fs::create_directories(photos);
  const std::string trash = home.Root() + "/data/Trash";
  for (char last : {'1', '2'}) {
    const std::string name = std::string(250, 'p') + last + ".dng";
    std::ofstream(photos + "/" + name) << last;
    std::string error;
    ASSERT_TRUE(tav::MoveToTrash(photos + "/" + name, &error)) << error;
    EXPECT_FALSE(fs::exists(photos + "/" + name));
  }
  const std::string first = std::string(241, 'p') + ".dng", second = std::string(239, 'p') + ".2.dng";
  EXPECT_EQ(Text(trash + "/files/" + first), "1");
  EXPECT_EQ(Text(trash + "/files/" + second), "2");
  EXPECT_NE(Text(trash + "/info/" + second + ".trashinfo").find("/photos/" + std::string(250, 'p') + "2.dng\n"),
            std::string::npos);
}

namespace {
// A mount for the life of the object: a fresh tmpfs, or a bind mount of a folder (the same file
// system under another mount, where a rename from the one to the other fails).
class ScopedMount {
 public:
  ScopedMount(const std::string& at, const std::string& bindSource = "") : fAt(at) {
    fs::create_directories(at);
    fMounted = bindSource.empty() ? ::mount("tavtrash", at.c_str(), "tmpfs", 0, "size=1m,mode=0755") == 0
                                  : ::mount(bindSource.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0;
  }
  ~ScopedMount() {
    if (fMounted) ::umount2(fAt.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return fMounted; }

 private:
  std::string fAt;
  bool fMounted = false;
};
}  // namespace

// A file on another mount goes into that mount's own trash, never across devices.
TEST(Trash, AnotherMountUsesItsOwnTrash) {
  const std::string uid = std::to_string(::getuid());
  const struct {
    const char* what;
    bool bind;
    const char* shared;  // how $top/.Trash is made: "", "sticky", "plain", "link"
    std::string trash;   // below the mount's top
  } rows[] = {
      {"tmpfs", false, "", "/.Trash-" + uid},
      {"tmpfs with a shared trash", false, "sticky", "/.Trash/" + uid},
      {"tmpfs with a shared trash that is not sticky", false, "plain", "/.Trash-" + uid},
      {"tmpfs with a shared trash that is a link", false, "link", "/.Trash-" + uid},
      {"bind mount of the home trash's file system", true, "", "/.Trash-" + uid},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    TrashHome home;
    fs::create_directories(home.Root() + "/source");
    ScopedMount mount(home.Root() + "/mnt", r.bind ? home.Root() + "/source" : "");
    if (!mount.Mounted()) GTEST_SKIP() << "cannot mount here (needs root): " << std::strerror(errno);
    const std::string top = home.Root() + "/mnt";
    const std::string shared = std::string(r.shared);
    if (shared == "sticky" || shared == "plain") {
      fs::create_directory(top + "/.Trash");
      fs::permissions(top + "/.Trash", shared == "sticky" ? fs::perms(01777) : fs::perms(0777));
    }
    if (shared == "link") {
      fs::create_directory(top + "/elsewhere");
      fs::permissions(top + "/elsewhere", fs::perms(01777));
      fs::create_directory_symlink("elsewhere", top + "/.Trash");
    }
    fs::create_directories(top + "/photos");
    std::ofstream(top + "/photos/p.jpg") << "picture";
    std::string error;
    ASSERT_TRUE(tav::MoveToTrash(top + "/photos/p.jpg", &error)) << error;
    EXPECT_FALSE(fs::exists(top + "/photos/p.jpg"));
    EXPECT_EQ(Text(top + r.trash + "/files/p.jpg"), "picture");
    const std::string info = Text(top + r.trash + "/info/p.jpg.trashinfo");
    // A mount's own trash records the path below the mount's top.
    EXPECT_NE(info.find("\nPath=photos/p.jpg\n"), std::string::npos) << info;
    EXPECT_FALSE(fs::exists(home.Root() + "/data/Trash/files/p.jpg"));
  }
}
