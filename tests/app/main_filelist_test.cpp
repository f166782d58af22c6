#include "app/main_filelist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "tests/common/testdata.h"

namespace fs = std::filesystem;

namespace {
void Touch(const std::string& path) {
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ::close(fd);
}
std::set<std::string> FullPaths(const FileAndPathList& l) {
  std::set<std::string> s;
  for (const auto& r : l) s.insert(r.FullPath());
  return s;
}
std::vector<std::string> Names(const FileAndPathList& l) {
  std::vector<std::string> v;
  for (const auto& r : l) v.push_back(r.Name);
  return v;
}
FileAndPath Rec(const std::string& name, int64_t created = 0, int64_t written = 0) {
  return FileAndPath{"/f/", name, created, written};
}
}  // namespace

TEST(FileList, KindsByExtension) {
  struct Case {
    const char* name;
    int kind;
    bool listed;
  } cases[] = {
      {"photo.JPG", 0, true},      {"photo.Jpeg", 0, true},  {"PHOTO.TIFF", 1, true},  {"a.tif", 1, true},
      {"x.DNG", 2, true},          {"x.gif", 3, true},       {"x.png", 4, true},       {"x.bmp", 5, true},
      {"x.ico", 6, true},          {"x.jxr", 7, true},       {"photo.jpg.bak", 10, false},
      {"photo.raw", 10, false},    {"photo.heic", 10, false}, {"ab", 10, false},       {"jpg", 0, false},
      {"xdng", 2, false},          {".jpeg", 0, true},       {"bild.jpé", 10, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetExtension(c.name), c.kind) << c.name;
    EXPECT_EQ(IsListedImageName(c.name), c.listed) << c.name;
  }
}

TEST(FileList, ListsImagesOnlyWithPathsAndTimes) {
  const std::string dir = tavtest::MakeTempDir("list") + "/";
  for (const char* n : {"photo.JPG", "photo.Jpeg", "PHOTO.TIFF", "photo.jpg.bak", "photo.raw", "photo.heic", ".hidden.png"})
    Touch(dir + n);
  fs::create_directory(dir + "folder.jpg");  // a folder is never a file entry
  // A write time in 2001: the record carries it as a Windows file time.
  const timespec times[2] = {{978307200, 0}, {978307200, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir + "photo.JPG").c_str(), times, 0), 0);

  FileAndPathList list;
  EXPECT_TRUE(GetDirectoryFiles(list, dir, 0, 0, false));
  EXPECT_EQ(FullPaths(list), (std::set<std::string>{dir + "photo.JPG", dir + "photo.Jpeg", dir + "PHOTO.TIFF",
                                                     dir + ".hidden.png"}));
  const auto it = std::find_if(list.begin(), list.end(), [](auto& r) { return r.Name == "photo.JPG"; });
  ASSERT_NE(it, list.end());
  EXPECT_EQ(it->Path, dir);
  EXPECT_EQ(it->LastWriteTime, 126227808001234567LL);
  // Birth time where the file system has one (now), else the write time.
  EXPECT_GE(it->CreationTime, it->LastWriteTime);

  // A folder that cannot be read adds nothing and keeps what the list held.
  EXPECT_TRUE(GetDirectoryFiles(list, dir + "missing/", 3, 0, false));
  EXPECT_EQ(list.size(), 4u);
}

// A pipe, socket or device named like an image would block the reading of the folder for good.
TEST(FileList, OnlyRegularFilesAndLinksToThemAreListed) {
  const std::string dir = tavtest::MakeTempDir("list-special") + "/";
  Touch(dir + "real.jpg");
  ASSERT_EQ(::mkfifo((dir + "pipe.jpg").c_str(), 0644), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const std::string socketPath = dir + "socket.png";
  ASSERT_LT(socketPath.size(), sizeof a.sun_path);
  std::copy(socketPath.begin(), socketPath.end(), a.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir + "device.dng").c_str()), 0);
  ASSERT_EQ(::symlink("pipe.jpg", (dir + "to-pipe.jpg").c_str()), 0);
  ASSERT_EQ(::symlink("real.jpg", (dir + "to-real.jpg").c_str()), 0);
  ASSERT_EQ(::symlink("gone.jpg", (dir + "dangling.jpg").c_str()), 0);

  FileAndPathList list;
  EXPECT_TRUE(GetDirectoryFiles(list, dir, 3, 0, false));
  EXPECT_EQ(Names(list), (std::vector<std::string>{"real.jpg", "to-real.jpg"}));
  ::close(sock);
}

TEST(FileList, SubfoldersToThreeLevelsSkippingOnlyTheExactRecycleBin) {
  const std::string dir = tavtest::MakeTempDir("list") + "/";
  std::string level = dir;
  for (int depth = 0; depth <= 4; ++depth) {
    Touch(level + "d" + std::to_string(depth) + ".jpg");
    level += "sub" + std::to_string(depth + 1) + "/";
    fs::create_directory(level);
  }
  fs::create_directories(dir + "$Recycle.Bin");
  fs::create_directories(dir + "$RECYCLE.BIN");
  Touch(dir + "$Recycle.Bin/gone.jpg");
  Touch(dir + "$RECYCLE.BIN/kept.jpg");

  FileAndPathList on;
  GetDirectoryFiles(on, dir, 3, 0, true);
  EXPECT_EQ(Names(on), (std::vector<std::string>{"d0.jpg", "d1.jpg", "d2.jpg", "d3.jpg", "kept.jpg"}));
  const auto d3 = std::find_if(on.begin(), on.end(), [](auto& r) { return r.Name == "d3.jpg"; });
  EXPECT_EQ(d3->Path, dir + "sub1/sub2/sub3/");

  FileAndPathList off;
  GetDirectoryFiles(off, dir, 3, 0, false);
  EXPECT_EQ(Names(off), (std::vector<std::string>{"d0.jpg"}));
}

TEST(FileList, EntryCapStopsAt100001) {
  const std::string dir = tavtest::MakeTempDir("cap") + "/";
  for (size_t i = 0; i < kListingCap + 50; ++i) Touch(dir + std::to_string(i) + ".dng");
  Touch(dir + "z.txt");
  FileAndPathList list;
  GetDirectoryFiles(list, dir, 0, 0, false);
  EXPECT_EQ(list.size(), kListingCap + 1);
  // A start file the capped listing did not reach is listed all the same, the cap kept.
  const std::set<std::string> listed = FullPaths(list);
  std::string start;
  for (size_t i = 0; start.empty(); ++i)
    if (!listed.count(dir + std::to_string(i) + ".dng")) start = dir + std::to_string(i) + ".dng";
  KeepInListing(list, start, 3);
  EXPECT_EQ(list.size(), kListingCap + 1);
  EXPECT_TRUE(FullPaths(list).count(start));
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [](auto& a, auto& b) { return compareName(a, b, true); }));
  fs::remove_all(dir);
}

TEST(FileList, KeepInListingAddsOnlyAnImageFileTheListLacks) {
  const std::string dir = tavtest::MakeTempDir("keep") + "/";
  for (const char* n : {"a.jpg", "b.jpg", "notes.txt"}) Touch(dir + n);
  ASSERT_EQ(::mkfifo((dir + "pipe.jpg").c_str(), 0644), 0);
  fs::create_directory(dir + "folder.jpg");
  FileAndPathList list;
  GetDirectoryFiles(list, dir, 3, 0, false);
  list.erase(list.begin());  // as if the cap had stopped before a.jpg
  struct Case {
    std::string path;
    std::vector<std::string> names;
  } cases[] = {
      {dir + "b.jpg", {"b.jpg"}},          {dir + "missing.jpg", {"b.jpg"}}, {dir + "notes.txt", {"b.jpg"}},
      {dir + "pipe.jpg", {"b.jpg"}},       {dir + "folder.jpg", {"b.jpg"}},  {"", {"b.jpg"}},
      {dir + "a.jpg", {"a.jpg", "b.jpg"}},
  };
  for (const auto& c : cases) {
    KeepInListing(list, c.path, 3);
    EXPECT_EQ(Names(list), c.names) << c.path;
  }
  EXPECT_EQ(list[0].Path, dir);
  EXPECT_TRUE(list[0].Stamp.Valid());
}

// Each real folder is listed once, however many links lead to it: a link to the folder itself
// lists its 5 files once, two paths to one subfolder list it once, a folder outside is listed.
TEST(FileList, EachRealFolderIsListedOnceThroughLinks) {
  const std::string dir = tavtest::MakeTempDir("links") + "/";
  const std::string outside = tavtest::MakeTempDir("links-outside") + "/";
  for (const char* n : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}) Touch(dir + n);
  fs::create_directory(dir + "sub");
  Touch(dir + "sub/s.jpg");
  Touch(outside + "o.jpg");
  ASSERT_EQ(::symlink(".", (dir + "loop").c_str()), 0);
  ASSERT_EQ(::symlink("sub", (dir + "twin").c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (dir + "linked").c_str()), 0);
  FileAndPathList list;
  std::vector<std::string> folders;
  GetDirectoryFiles(list, dir, 3, 0, true, &folders);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "o.jpg", "s.jpg"}));
  std::sort(folders.begin(), folders.end());
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[0], dir);
  EXPECT_EQ(folders[1], dir + "linked/");
  EXPECT_TRUE(folders[2] == dir + "sub/" || folders[2] == dir + "twin/") << folders[2];
  // A record's stamp is the file's own.
  EXPECT_EQ(list[0].Stamp, StampOf(dir + "a.jpg"));
}

// Names compare ordinally by UTF-16 code units: characters beyond U+FFFF (surrogate pairs)
// come before U+E000..U+FFFF, where UTF-8 bytes and code points put them after.
TEST(FileList, NameOrderIsUtf16CodeUnitOrderInBothDirections) {
  const std::string emoji = "\xF0\x9F\x98\x80";     // U+1F600
  const std::string fullwidthA = "\xEF\xBC\xA1";     // U+FF21
  const std::string privateUse = "\xEE\x80\x80";     // U+E000
  const std::string lastBelow = "\xED\x9F\xBF";      // U+D7FF
  const std::string firstAbove = "\xF0\x90\x80\x80";  // U+10000
  const std::string cjkExtB = "\xF0\xA0\x80\x80";    // U+20000
  struct Case {
    std::string first, second;  // first goes before second in ascending order
  } cases[] = {
      {"B.jpg", "a.jpg"},
      {"a.jpg", "a.jpg.jpg"},
      {"z.jpg", "\xC3\xA9.jpg"},  // U+00E9
      {emoji + ".jpg", fullwidthA + ".jpg"},
      {"x" + firstAbove + ".jpg", "x" + privateUse + ".jpg"},
      {lastBelow + ".jpg", firstAbove + ".jpg"},
      {emoji + ".jpg", cjkExtB + ".jpg"},
      {cjkExtB + ".jpg", "\xFF.jpg"},          // a stray byte: after the pairs,
      {"\xFF.jpg", privateUse + ".jpg"},       // before U+E000
  };
  for (const auto& c : cases) {
    const FileAndPath a = Rec(c.first), b = Rec(c.second);
    EXPECT_TRUE(compareName(a, b, true)) << c.first << " / " << c.second;
    EXPECT_FALSE(compareName(b, a, true)) << c.first << " / " << c.second;
    EXPECT_TRUE(compareName(b, a, false)) << c.first << " / " << c.second;
    EXPECT_FALSE(compareName(a, b, false)) << c.first << " / " << c.second;
    EXPECT_FALSE(compareName(a, a, true)) << c.first;
  }

  FileAndPathList list{Rec(fullwidthA + ".jpg"), Rec("B.jpg"), Rec(emoji + ".jpg"), Rec("a.jpg"), Rec("D.jpg")};
  const std::vector<std::string> ascending{"B.jpg", "D.jpg", "a.jpg", emoji + ".jpg", fullwidthA + ".jpg"};
  Ascending = true;
  SortFileList(list, 3);
  EXPECT_EQ(Names(list), ascending);
  Ascending = false;
  SortFileList(list, 3);
  EXPECT_EQ(Names(list), std::vector<std::string>(ascending.rbegin(), ascending.rend()));
  Ascending = true;
  // The path takes no part in the name order.
  EXPECT_FALSE(compareName(FileAndPath{"/z/", "a.jpg", 0, 0}, FileAndPath{"/a/", "a.jpg", 0, 0}, true));
}

TEST(FileList, TimesCompareAtMillisecondResolution) {
  const int64_t t = 132000000000000000LL;  // a whole millisecond
  const FileAndPath a = Rec("a", t, t + 9999);
  const FileAndPath b = Rec("b", t + 5000, t);  // less than 1 ms apart
  const FileAndPath c = Rec("c", t + 10000, t + 10000);
  EXPECT_FALSE(compareCreateTime(a, b, true));
  EXPECT_FALSE(compareCreateTime(b, a, true));
  EXPECT_FALSE(compareLastWriteTime(a, b, false));
  EXPECT_FALSE(compareLastWriteTime(b, a, false));
  EXPECT_TRUE(compareCreateTime(a, c, true));
  EXPECT_TRUE(compareCreateTime(c, a, false));
  EXPECT_TRUE(compareLastWriteTime(a, c, true));
  EXPECT_TRUE(compareFileTime(c, a));  // newest first
  EXPECT_FALSE(compareFileTime(a, b));

  FileAndPathList list{Rec("mid", 0, 2 * 10000), Rec("old", 0, 1 * 10000), Rec("new", 0, 3 * 10000)};
  SortFileList(list, 2);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"old", "mid", "new"}));
  SortFileList(list, 7);  // unknown key: order kept
  EXPECT_EQ(Names(list), (std::vector<std::string>{"old", "mid", "new"}));
}

// Equal keys (links to one file, copies of one time, one name in two folders) fall back to the
// name and then the folder, in the sort's direction, whatever order the folder lists them in.
TEST(FileList, EqualKeysFallBackToTheName) {
  const int64_t t = 132000000000000000LL;
  FileAndPathList list{Rec("c.jpg", t, t), Rec("a.jpg", t + 5000, t + 9999), FileAndPath{"/e/", "b.jpg", t, t},
                       Rec("b.jpg", t, t), Rec("old.jpg", t - 10000, t - 10000)};
  const std::vector<std::string> up{"/f/old.jpg", "/f/a.jpg", "/e/b.jpg", "/f/b.jpg", "/f/c.jpg"};
  const auto paths = [](const FileAndPathList& l) {
    std::vector<std::string> v;
    for (const auto& r : l) v.push_back(r.FullPath());
    return v;
  };
  for (int key : {1, 2}) {
    Ascending = true;
    SortFileList(list, key);
    EXPECT_EQ(paths(list), up) << key;
    Ascending = false;
    SortFileList(list, key);
    EXPECT_EQ(paths(list), std::vector<std::string>(up.rbegin(), up.rend())) << key;
  }
  Ascending = true;
  SortFileList(list, 3);
  EXPECT_EQ(paths(list), (std::vector<std::string>{"/f/a.jpg", "/e/b.jpg", "/f/b.jpg", "/f/c.jpg", "/f/old.jpg"}));

  // Links to one file: one time for all, listed by name.
  const std::string dir = tavtest::MakeTempDir("filelist-links");
  Touch(dir + "/target.dat");
  std::vector<std::string> names;
  for (int i = 0; i < 24; ++i) {
    names.push_back(std::to_string(100 + i).append(".jpg"));
    fs::create_symlink(dir + "/target.dat", dir + "/" + names.back());
  }
  for (int key : {1, 2}) {
    FileAndPathList links;
    GetDirectoryFiles(links, dir + "/", key, 0, false);
    EXPECT_EQ(Names(links), names) << key;
  }
}
