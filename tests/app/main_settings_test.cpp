/*
 * Tests the settings file round trip. ReadIni fills TavrolinSettings and SettingsControls from a
 * TIniFile and sets the global Ascending, and WriteTavrolinIni writes them back in eight sections.
 * The tests cover defaults on a fresh profile, out-of-range values, the strip height bounds,
 * failed writes, and the single-key writers WriteFileCounter and WriteRejectedIni. The kill test
 * re-runs this binary as a child through a disabled test, which is selected by an environment
 * variable. It checks that a SIGKILL during a write leaves one of two complete files, and that
 * SetUpDataFolder then removes the stale temporaries.
 */
#include "app/main_settings.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app/main_datafolder.h"
#include "app/main_filelist.h"
#include "platform/core/class_errors.h"
#include "tests/common/testdata.h"

namespace {
using tavtest::FileText;
// Writes the text unchanged into a Tavrolin.ini in a new temporary folder, so each test reads its
// own file.
std::string IniWith(const std::string& text) {
  const std::string path = tavtest::MakeTempDir("settings") + "/Tavrolin.ini";
  std::ofstream(path, std::ios::binary) << text;
  return path;
}
}  // namespace

TEST(Settings, FreshProfileReadsDefaultsAndWritesEightSections) {
  const std::string path = tavtest::MakeTempDir("settings") + "/Tavrolin.ini";
  TIniFile ini(path);
  TavrolinSettings s;
  SettingsControls c;
  // Set false first so the check below shows that ReadIni sets the global from the default order.
  Ascending = false;
  ReadIni(ini, s, c);
  EXPECT_TRUE(Ascending);
  EXPECT_EQ(s.Size, 5);
  EXPECT_EQ(s.CacheSize, 2);
  EXPECT_EQ(s.SortType, 1);
  EXPECT_EQ(s.BackgroundColor, -16777199);
  EXPECT_EQ(s.SecondaryApp, "[none selected]");
  EXPECT_EQ(s.FilenameShow, 1);
  EXPECT_EQ(s.FileCounter, 1);
  EXPECT_TRUE(s.AutoCheckUpdate && s.UseCache && s.UseDefaultProfile && s.ShowUnderAlways && s.SortAscending);
  EXPECT_EQ(c.StripHeight, 78);
  // Without a data folder nothing is read: the members hold these same defaults, not cleared
  // values (a size code of 0 rendered at 1:32, sort key 0 left the listing unsorted).
  EXPECT_TRUE(TavrolinSettings() == s);
  EXPECT_EQ(SettingsControls().StripHeight, c.StripHeight);
  EXPECT_EQ(SettingsControls().ZoomPosition, c.ZoomPosition);

  c.ZoomPosition = 3;  // as the user left the zoom bar
  WriteTavrolinIni(ini, s, c);
  // The expected text fixes the order of sections and keys, and booleans are written as 1 and 0;
  // Position is 3 because of the zoom change, not a default.
  EXPECT_EQ(FileText(path),
            "[Zoom]\nPosition=3\nStyle=0\nOnlyIn=0\n"
            "[DNG]\nSize=5\nColorProfile=0\nSkipToneCurve=0\nLensCorrectionOff=0\n"
            "[System]\nAutoCheckUpdate=1\nCacheSize=2\nSecondaryApp=[none selected]\nBackgroundColor=-16777199\n"
            "Shadow=0\nUseCache=1\nLoadFromSubfolders=0\n"
            "[Thumbnails]\nHeight=78\n"
            "[Sorting]\nType=1\nOrder=1\n"
            "[ColorManagement]\nManagement=0\nProfile=\nUseDefaultProfile=1\nRenderingIntent=0\nSkipDNG=0\n"
            "[SBLM]\nInterpolation=0\n"
            "[Filename]\nShow=1\nShowUnderAlways=1\n");
  WriteFileCounter(ini, 7);
  // A fresh TIniFile is used so the counter is read from the file, not from the writer's state.
  EXPECT_EQ(TIniFile(path).ReadInteger("SBLM", "FileCounter", 0), 7);
}

TEST(Settings, ReadingRulesAndWriteBack) {
  const std::string path = IniWith(
      "[DNG]\nSize=20\n[Sorting]\nType=0\nOrder=0\n[Thumbnails]\nHeight=1000\n"
      "[System]\nShadow=2\nBackgroundColor=grey\nCacheSize=99\nSecondaryApp=/opt/My App/run\n"
      "[Filename]\nShow=7\n");
  TIniFile ini(path);
  TavrolinSettings s;
  SettingsControls c;
  ReadIni(ini, s, c);
  // The stored Size 20 comes back as 30, and Type 0 as 1, while Order=0 is kept and also clears
  // Ascending.
  EXPECT_EQ(s.Size, 30);
  EXPECT_EQ(s.SortType, 1);
  EXPECT_FALSE(s.SortAscending);
  EXPECT_FALSE(Ascending);
  // Shadow=2 reads as true and is written back as 1; the unreadable BackgroundColor keeps its
  // default.
  EXPECT_TRUE(s.Shadow);
  EXPECT_EQ(s.BackgroundColor, -16777199);
  EXPECT_EQ(s.CacheSize, 99);   // stored unchecked; the cache applies its own range
  EXPECT_EQ(s.FilenameShow, 7);
  EXPECT_EQ(s.SecondaryApp, "/opt/My App/run");
  // Height 1000 is accepted on read; only ClampStripHeight lowers it, here to 300.
  EXPECT_EQ(c.StripHeight, 1000);
  c.StripHeight = ClampStripHeight(c.StripHeight);  // the panel's limits
  EXPECT_EQ(c.StripHeight, 300);

  WriteTavrolinIni(ini, s, c);
  TIniFile back(path);
  EXPECT_EQ(back.ReadString("DNG", "Size", ""), "30");
  EXPECT_EQ(back.ReadString("Sorting", "Type", ""), "1");
  EXPECT_EQ(back.ReadString("Thumbnails", "Height", ""), "300");
  EXPECT_EQ(back.ReadString("System", "Shadow", ""), "1");
  EXPECT_EQ(back.ReadString("System", "BackgroundColor", ""), "-16777199");
}

TEST(Settings, StripHeightIsWrittenOnlyBetween5And400) {
  struct Case {
    int height;
    const char* stored;
  } cases[] = {{4, "50"}, {5, "5"}, {400, "400"}, {401, "50"}};
  for (const auto& k : cases) {
    const std::string path = IniWith("[Thumbnails]\nHeight=50\n");
    TIniFile ini(path);
    TavrolinSettings s;
    SettingsControls c;
    ReadIni(ini, s, c);
    c.StripHeight = k.height;
    WriteTavrolinIni(ini, s, c);
    EXPECT_EQ(TIniFile(path).ReadString("Thumbnails", "Height", ""), k.stored) << k.height;
  }
  EXPECT_EQ(ClampStripHeight(1), 5);
}

TEST(Settings, FailedWriteThrowsAndKeepsMembers) {
  const std::string dir = tavtest::MakeTempDir("settings");
  // A plain file named "file" becomes the ini's parent, so no write into it can succeed.
  std::ofstream(dir + "/file") << "x";
  TIniFile ini(dir + "/file/Tavrolin.ini");
  TavrolinSettings s;
  SettingsControls c;
  ReadIni(ini, s, c);
  s.SortAscending = false;
  Ascending = true;
  EXPECT_THROW(WriteTavrolinIni(ini, s, c), EIniFileException);
  // Ascending is still true while s.SortAscending is false, so the global is copied only after the
  // file writes.
  EXPECT_TRUE(Ascending);  // the call stopped at its first write
  EXPECT_FALSE(s.SortAscending);
  EXPECT_THROW(WriteFileCounter(ini, 2), EIniFileException);
  // Restores the global for the tests that follow.
  Ascending = true;
}

TEST(Settings, RejectedCameraFileHoldsAnEmptyCamera) {
  const std::string path = tavtest::MakeTempDir("settings") + "/RejectedCameraString.ini";
  TIniFile rejected(path);
  WriteRejectedIni(rejected, "");
  EXPECT_EQ(FileText(path), "[Rejected]\nCamera=\n");
  // "0" and the placeholder text both count as no secondary app.
  EXPECT_TRUE(NoSecondaryApp("0"));
  EXPECT_TRUE(NoSecondaryApp("[none selected]"));
  EXPECT_FALSE(NoSecondaryApp(""));
}

namespace {
// Two sets of settings that differ in every kind of key.
void TwoSettings(TavrolinSettings& a, TavrolinSettings& b, SettingsControls& c) {
  // An empty path gives the defaults. b then differs from a in integer, boolean, string and colour
  // keys.
  TIniFile none("");
  ReadIni(none, a, c);
  b = a;
  b.ZoomStyle = 2;
  b.Size = 15;
  b.Shadow = true;
  b.SecondaryApp = "/opt/some app/viewer";
  b.Profile = "a monitor profile";
  b.Interpolation = 3;
  b.BackgroundColor = 0x123456;
}

// The variable's presence marks the process as the child, and its value is the ini path to write.
constexpr const char* kChildIni = "TAV_SETTINGS_CHILD_INI";
}  // namespace

// Run only as the child of the test below: writes one set of settings after the other, as a
// close does, until it is killed.
TEST(SettingsChild, DISABLED_WritesUntilKilled) {
  const char* path = std::getenv(kChildIni);
  if (!path) GTEST_SKIP() << "only as a child";
  TavrolinSettings a, b;
  SettingsControls c;
  TwoSettings(a, b, c);
  TIniFile ini(path);
  // Alternates a and b with no end; only the parent's SIGKILL stops it.
  for (unsigned i = 0;; ++i) WriteTavrolinIni(ini, i % 2 ? b : a, c);
}

// kill -9 in the middle of closes: the file always holds one whole set of settings, and the next
// start removes the temporaries the killed writes left.
TEST(Settings, KilledDuringAWriteLeavesACompleteFileAndStartCleansUp) {
  const std::string base = tavtest::MakeTempDir("settings-kill");
  const std::string dir = base + "/Tavrolin";
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/Tavrolin.ini";
  TavrolinSettings a, b;
  SettingsControls c;
  TwoSettings(a, b, c);
  std::string texts[2];
  for (int i = 0; i < 2; ++i) {
    TIniFile ini(path);
    WriteTavrolinIni(ini, i ? b : a, c);
    texts[i] = FileText(path);
  }
  // The texts must differ, or a file mixing both would still match one of them.
  ASSERT_NE(texts[0], texts[1]);

  // The writer's temporaries: hidden, named after the file, with the program's own ending.
  const auto IsWriteTemporary = [](const std::string& name) {
    // The size check keeps compare from running on names shorter than the seven-character suffix.
    return name.rfind(".Tavrolin.ini.", 0) == 0 && name.size() > 7 && name.compare(name.size() - 7, 7, ".tavtmp") == 0;
  };
  const auto leftovers = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (IsWriteTemporary(e.path().filename().string())) ++n;
    return n;
  };
  std::mt19937 random(7);
  int kills = 0;
  // Kills at least 5 times and at most 40, ending early once a temporary is left behind, which
  // shows that a kill struck mid-write.
  while (kills < 40 && (kills < 5 || leftovers() == 0)) {
    // Set only around the fork so that the child inherits it and the parent's environment is
    // cleared again.
    setenv(kChildIni, path.c_str(), 1);
    const pid_t child = ::fork();
    if (child == 0) {
      ::execl("/proc/self/exe", "app_tests", "--gtest_also_run_disabled_tests",
              "--gtest_filter=SettingsChild.DISABLED_WritesUntilKilled", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    unsetenv(kChildIni);
    ASSERT_GT(child, 0);
    // Once the child writes (the file is replaced), a kill at some moment of its writes.
    const auto inode = [&] {
      struct stat st {};
      // Gives 0 when stat fails.
      return ::stat(path.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
    };
    const ino_t before = inode();
    // Waits up to 6000 × 5 ms = 30 s for a new inode, that is, for the child's first write to
    // replace the file; then it waits a random 0–20 ms more before the kill.
    for (int i = 0; i < 6000 && inode() == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Fails if the child ended on its own, for instance when exec failed or the test skipped.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
    ++kills;
    const std::string now = FileText(path);
    // After every kill the file must equal one complete set, never a partial or mixed one.
    ASSERT_TRUE(now == texts[0] || now == texts[1]) << "after kill " << kills << ":\n" << now;
  }
  ASSERT_GT(leftovers(), 0) << "no kill hit a write in " << kills;
  // Killed writes are older than a minute at the next start.
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (IsWriteTemporary(e.path().filename().string()))
      std::filesystem::last_write_time(e.path(), std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2));
  // Moving the temporaries' times back two minutes lets SetUpDataFolder on base, whose Tavrolin
  // folder holds the ini, treat them as stale and delete them without touching the ini itself.
  DataFolderSetup setup = SetUpDataFolder(base, "");
  EXPECT_EQ(leftovers(), 0);
  const std::string now = FileText(path);
  EXPECT_TRUE(now == texts[0] || now == texts[1]);
}
