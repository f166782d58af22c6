#include "platform/core/trash.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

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
